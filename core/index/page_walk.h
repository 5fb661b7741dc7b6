#pragma once
// The walk over the page files under the wiki root that the sync and the full
// rebuild index. Folders are listed through a FolderLister so that tests can
// make a folder unreadable even where permissions do not apply (as root).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace core::index {

// What a folder entry names, symbolic links to files followed.
enum class EntryKind {
  Folder,   // a folder (never a symbolic link to one: those are not entered)
  File,     // a regular file, or a symbolic link to one
  Gone,     // vanished since the listing, or a dangling symbolic link
  Unknown,  // its metadata cannot be read for another reason (a link loop, no permission)
  Other,    // anything else: a link to a folder, a device, a pipe, a socket
};

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

class FolderLister {
 public:
  virtual ~FolderLister() = default;
  // The entries of `folder` (without "." and ".."), in any order, or the
  // errno of the failure to list it.
  [[nodiscard]] virtual tl::expected<std::vector<FolderEntry>, int> list(const std::filesystem::path& folder) const = 0;
};

// The file system itself (opendir/readdir; lstat/stat where the entry type is
// not given or is a symbolic link).
class SystemFolderLister final : public FolderLister {
 public:
  [[nodiscard]] tl::expected<std::vector<FolderEntry>, int> list(const std::filesystem::path& folder) const override;
};

struct WalkedFile {
  std::filesystem::path path;  // root joined with the relative path
  std::string page_id;
};

struct PageWalk {
  // In walk order: each folder's entries in byte order of their names, a
  // subfolder's files where the subfolder stands (depth first).
  std::vector<WalkedFile> files;
  // Page-id prefixes of the folders that could not be listed for a reason
  // other than having vanished: "" for the root itself, else the folder's id
  // followed by "/". The pages under them were not seen, but are not gone.
  std::vector<std::string> unreadable_folders;
  // Page-id prefixes (the entry's id followed by "/") of the entries whose
  // metadata could not be read and whose name is not a page file's: they may
  // be folders holding pages.
  std::vector<std::string> unknown_entries;
  // The folders (paths relative to the root, "" for the root itself) that
  // hold a name of a page write's temporary file, in walk order: where a
  // killed write may have left one (remove_stale_page_temp_files).
  std::vector<std::string> temp_file_folders;
};

// Walks the folder tree under `root` (the root included) for page files:
// files, or links to files, whose extension is "md" in any ASCII letter case.
// An entry whose metadata cannot be read (EntryKind::Unknown) but whose name
// is such a page's is listed too, so that its indexing reports the failure.
// Folders named ".index" (exact case) are not entered, and nothing is found
// when a component of the root itself is ".index". Folders that are links are
// not followed; vanished entries are passed over.
PageWalk walk_page_files(const std::filesystem::path& root, const FolderLister& lister);

// The prefix of unreadable_folders or unknown_entries under which `page_id`
// lies, if any: such a page was not seen but may still exist.
std::optional<std::string_view> sheltering_prefix(const PageWalk& walk, std::string_view page_id);

}  // namespace core::index
