/*
 * Finds the wiki root, creates its content folders and translates between page paths, files and
 * page ids. A caller's page path goes through validate_page_path, which looks at the text alone,
 * and then through page_file_in_root, which follows links on disk. page_id_for_path compares paths
 * by component and also serves page_file_in_root as its containment test. Nothing is cached, so
 * each call works from the current environment and file system.
 */
#include "core/wiki_root.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/base/ascii.h"
#include "core/base/utf8.h"

namespace core {
namespace {

using base::ascii_lower;
using base::WikiError;

// Page paths count "\" as a separator on this platform too, unlike split_components, which splits
// real file paths at "/" only.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Components of a path on this platform ("/" only): a leading root, then the
// names with empty parts and inner "." parts dropped; a leading "." of a
// relative path is kept.
struct PathComponents {
  bool has_root = false;
  std::vector<std::string_view> names;
};

// For example "/w//pages/./a.md" gives has_root and the names "w", "pages", "a.md". The names are
// views into the argument, which must outlive the result.
PathComponents split_components(std::string_view path) {
  PathComponents out;
  out.has_root = !path.empty() && path.front() == '/';
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    bool leading_dot = part == "." && pos == 0;
    if (!part.empty() && (part != "." || leading_dot)) out.names.push_back(part);
    pos = next + 1;
  }
  return out;
}

}  // namespace

// A given root, even a blank one, keeps the variable from being read; a blank result of either
// source leads to the default under HOME.
base::OsResult<std::filesystem::path> resolve_wiki_root(const RootOverride& given) {
  std::string_view named;
  if (given) {
    named = given->native();
  } else if (const char* value = std::getenv(std::string(kWikiRootEnvVar).c_str())) {
    named = value;
  }
  // A path need not be UTF-8 here: a value that is not is still the wiki the
  // user named, never a reason to fall back to another one.
  std::string_view trimmed = base::trim_unicode_whitespace(named);
  if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return tl::unexpected(base::OsError{std::string(kNoHomeDirMessage)});
  return std::filesystem::path(home) / ".quorix" / "wiki";
}

// An existing folder is no error, so repeated calls succeed. After a failure the folders made
// before it remain.
base::OsResult<void> create_content_dirs(const std::filesystem::path& root) {
  for (std::string_view name : kContentDirs) {
    std::error_code ec;
    std::filesystem::create_directories(root / name, ec);
    if (ec) return tl::unexpected(base::OsError::from_error_code(ec));
  }
  return {};
}

base::OsResult<void> ensure_wiki_dirs(const RootOverride& given) {
  auto root = resolve_wiki_root(given);
  if (!root) return tl::unexpected(root.error());
  return create_content_dirs(*root);
}

base::WikiResult<void> validate_page_path(std::string_view path) {
  auto invalid = [&] {
    return base::fail(WikiError::other(fmt::format("invalid page path: {}", base::to_utf8_lossy(path))));
  };
  // A root separator (also the start of a network share) or a drive prefix.
  if (!path.empty() && is_separator(path.front())) return invalid();
  // The colon alone is not enough: "C:a.md" is rejected, while "1:a.md" goes on to the component
  // checks.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return invalid();
  }
  std::string_view last;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = pos;
    while (next < path.size() && !is_separator(path[next])) ++next;
    std::string_view part = path.substr(pos, next - pos);
    // Only a whole ".." component counts, so "a..b.md" passes.
    if (part == "..") return invalid();
    if (!part.empty() && part != ".") last = part;
    pos = next + 1;
  }
  // The extension: after the last "." of the final name, unless that "." is its first character.
  size_t dot = last.rfind('.');
  bool markdown = false;
  // In "..md" the last dot is at index 1, so the extension is "md"; in ".md" it is at index 0 and
  // there is no extension.
  if (dot != std::string_view::npos && dot > 0) {
    std::string_view ext = last.substr(dot + 1);
    markdown = ext.size() == 2 && ascii_lower(ext[0]) == 'm' && ascii_lower(ext[1]) == 'd';
  }
  if (!markdown) {
    return base::fail(WikiError::other(fmt::format("page must be a markdown file: {}", base::to_utf8_lossy(path))));
  }
  return {};
}

base::WikiResult<std::string> page_id_for_path(const std::filesystem::path& root, const std::filesystem::path& file) {
  const std::string& root_text = root.native();
  const std::string& file_text = file.native();
  PathComponents base = split_components(root_text);
  PathComponents full = split_components(file_text);
  // An absolute and a relative path never match, and whole names are compared, so root "/w" does
  // not contain "/wiki/a.md".
  bool prefix = base.has_root == full.has_root && base.names.size() <= full.names.size();
  for (size_t i = 0; prefix && i < base.names.size(); ++i) prefix = base.names[i] == full.names[i];
  if (!prefix) return base::fail(WikiError::outside_root(path_to_display(file)));
  std::string rel;
  for (size_t i = base.names.size(); i < full.names.size(); ++i) {
    if (!rel.empty()) rel += '/';
    rel += full.names[i];
  }
  // The replacement of invalid bytes comes after the comparison, which therefore works on the
  // exact bytes of both paths.
  std::string id = base::to_utf8_lossy(rel);
  for (char& c : id) {
    if (c == '\\') c = '/';
  }
  return id;
}

base::WikiResult<std::filesystem::path> page_file_in_root(const std::filesystem::path& root, std::string_view page) {
  std::filesystem::path file = root / std::filesystem::path(std::string(page));
  std::error_code ec;
  // The root must be resolved as well: real_folder has its links resolved, and a root reached
  // through a link would otherwise never be its prefix.
  const std::filesystem::path real_root = std::filesystem::canonical(root, ec);
  if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());
  // The nearest folder on the way that exists, resolved.
  std::filesystem::path folder = file.parent_path();
  std::filesystem::path real_folder;
  // Climbs past folders that do not exist yet. For "pages/new/deeper/x.md" with only "pages"
  // present, "pages/new/deeper" and "pages/new" fail and "pages" resolves.
  while (true) {
    real_folder = std::filesystem::canonical(folder, ec);
    if (!ec) break;
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return file;
    if (!folder.has_relative_path() || folder == root) return file;
    folder = folder.parent_path();
  }
  // Only success matters here; the id is dropped, and the error names the page path as the caller
  // gave it instead of the resolved folder.
  if (!page_id_for_path(real_root, real_folder)) {
    return base::fail(WikiError::outside_root(base::to_utf8_lossy(page)));
  }
  return file;
}

std::optional<records::PageKind> page_kind_for_id(std::string_view id) {
  // Without a separator cut is npos and the whole id is taken as the folder, so "pages" alone is a
  // Page.
  size_t cut = id.find_first_of("/\\");
  std::string folder(id.substr(0, cut));
  for (char& c : folder) c = ascii_lower(c);
  using records::PageKind;
  if (folder == "daily") return PageKind::Daily;
  if (folder == "concepts") return PageKind::Concept;
  if (folder == "sources") return PageKind::Source;
  if (folder == "pages") return PageKind::Page;
  if (folder == "raw") return PageKind::Raw;
  return std::nullopt;
}

int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  // The cast truncates toward zero, so 1.9 s gives 1 and -1.5 s gives -1.
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string path_to_display(const std::filesystem::path& path) { return base::to_utf8_lossy(path.native()); }

}  // namespace core
