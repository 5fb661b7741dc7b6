/*
 * Gathers page files by recursive descent: each folder is listed through the given lister, its
 * entries sorted, and the findings appended to one PageWalk shared by the whole recursion. A
 * failed listing ends only its own branch, and is either dropped as vanished or recorded as an id
 * prefix. A caller can then ask sheltering_prefix whether a page absent from the walk may merely
 * have been out of sight. The system lister settles links and untyped entries beforehand, so the
 * descent needs nothing but EntryKind.
 */
#include "core/index/page_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/base/atomic_file.h"
#include "core/base/utf8.h"
#include "core/index/page_file.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

constexpr std::string_view kIndexFolder = ".index";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A folder counts as Other here. For a link that is what keeps the walk out of its target;
// kind_of_unknown tests for real folders first.
EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  return EntryKind::Other;
}

// ENOTDIR means that a parent in the path is no longer a folder, so the entry is as gone as with
// ENOENT. ELOOP or EACCES prove no absence and give Unknown.
EntryKind kind_of_failure(int err) { return err == ENOENT || err == ENOTDIR ? EntryKind::Gone : EntryKind::Unknown; }

// A symbolic link: what it points to, without entering folders.
EntryKind kind_of_link(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return kind_of_failure(errno);
  return kind_of_mode(st.st_mode);
}

EntryKind kind_of_unknown(const std::filesystem::path& path) {
  struct stat st;
  // With stat instead of lstat, a link to a folder would pass for a folder and be entered,
  // possibly in a cycle.
  if (::lstat(path.c_str(), &st) != 0) return kind_of_failure(errno);
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(st.st_mode)) return kind_of_link(path);
  return kind_of_mode(st.st_mode);
}

bool root_is_inside_index_folder(const std::filesystem::path& root) {
  return std::any_of(root.begin(), root.end(), [](const std::filesystem::path& part) {
    return base::to_utf8_lossy(part.native()) == kIndexFolder;
  });
}

void walk_folder(const std::filesystem::path& root, const std::filesystem::path& folder, const FolderLister& lister,
                 PageWalk& walk) {
  auto entries = lister.list(folder);
  if (!entries) {
    if (entries.error() != ENOENT && entries.error() != ENOTDIR) {
      std::string prefix = page_id_for_path(root, folder).value_or("");
      // The root keeps "" without a slash, since every id starts with "" but none with "/".
      if (!prefix.empty()) prefix += '/';
      walk.unreadable_folders.push_back(std::move(prefix));
    }
    return;
  }
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  bool temp_file_seen = false;
  for (const FolderEntry& entry : *entries) {
    // Tested for entries of every kind until the first hit, so a folder is recorded at most once.
    if (!temp_file_seen) {
      auto target = base::temp_file_target(entry.name);
      temp_file_seen = target && has_markdown_extension(*target);
      if (temp_file_seen) walk.temp_file_folders.push_back(page_id_for_path(root, folder).value_or(""));
    }
    std::filesystem::path path = folder / entry.name;
    switch (entry.kind) {
      case EntryKind::Folder:
        if (entry.name != kIndexFolder) walk_folder(root, path, lister, walk);
        break;
      case EntryKind::File:
        if (!has_markdown_extension(path)) break;
        if (auto id = page_id_for_path(root, path)) walk.files.push_back({std::move(path), std::move(*id)});
        break;
      case EntryKind::Unknown:
        if (auto id = page_id_for_path(root, path)) {
          if (has_markdown_extension(path)) {
            walk.files.push_back({std::move(path), std::move(*id)});
          } else {
            walk.unknown_entries.push_back(std::move(*id) + '/');
          }
        }
        break;
      case EntryKind::Gone:
      case EntryKind::Other:
        break;
    }
  }
}

}  // namespace

tl::expected<std::vector<FolderEntry>, int> SystemFolderLister::list(const std::filesystem::path& folder) const {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return tl::unexpected(errno);
  std::vector<FolderEntry> entries;
  while (true) {
    // A null from readdir means either the end or a failure, told apart by errno alone, which the
    // stat calls of an earlier round may have left set.
    errno = 0;
    const dirent* ent = ::readdir(dir.get());
    if (ent == nullptr) {
      // The entries read so far are dropped: a partial list would make the remaining pages look
      // deleted.
      if (errno != 0) return tl::unexpected(errno);
      break;
    }
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    switch (ent->d_type) {
      case DT_DIR:
        kind = EntryKind::Folder;
        break;
      case DT_REG:
        kind = EntryKind::File;
        break;
      case DT_LNK:
        kind = kind_of_link(folder / name);
        break;
      case DT_UNKNOWN:
        kind = kind_of_unknown(folder / name);
        break;
      default:
        break;
    }
    entries.push_back({std::move(name), kind});
  }
  return entries;
}

PageWalk walk_page_files(const std::filesystem::path& root, const FolderLister& lister) {
  PageWalk walk;
  if (root_is_inside_index_folder(root)) return walk;
  walk_folder(root, root, lister, walk);
  return walk;
}

// The view points into a string of `walk`, so it is valid only while that walk lives unchanged.
std::optional<std::string_view> sheltering_prefix(const PageWalk& walk, std::string_view page_id) {
  for (const std::vector<std::string>* prefixes : {&walk.unreadable_folders, &walk.unknown_entries}) {
    for (const std::string& prefix : *prefixes) {
      if (page_id.starts_with(prefix)) return prefix;
    }
  }
  return std::nullopt;
}

}  // namespace core::index
