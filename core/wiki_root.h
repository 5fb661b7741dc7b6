#pragma once
// Where the wiki lives and how page files are named inside it: the wiki root,
// its content folders, page-path checks, page ids and kinds, and the time unit
// the index stores. Free functions without state.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/os_error.h"
#include "core/base/wiki_error.h"
#include "core/records/enums.h"

namespace core {

// The environment variable that names the wiki root when the run names none
// itself (RootOverride). Do not rename.
inline constexpr std::string_view kWikiRootEnvVar = "VESK_WIKI_ROOT";
inline constexpr std::string_view kNoHomeDirMessage = "Could not find home directory";

// Folder layout under the root. Do not rename.
inline constexpr std::array<std::string_view, 5> kContentDirs = {"daily", "concepts", "sources", "pages", "raw"};
inline constexpr std::string_view kIndexDirName = ".index";
inline constexpr std::string_view kIndexFileName = "wiki.db";

// A root that a run names in place of $VESK_WIKI_ROOT: the command line's
// --wiki-root exactly as typed, blank or not (a blank one means the default
// root, whatever the variable holds). Absent: the variable decides.
using RootOverride = std::optional<std::filesystem::path>;

// The wiki root: the override when there is one, else $VESK_WIKI_ROOT,
// trimmed of Unicode white space when it is not blank, else
// $HOME/.quorix/wiki. A value that is not valid UTF-8 is taken as the path the
// system gives (its invalid bytes are kept). Reads the environment on every
// call. The path is neither made absolute nor checked for existence. Fails
// with kNoHomeDirMessage when the default is needed and HOME is unset or
// empty.
[[nodiscard]] base::OsResult<std::filesystem::path> resolve_wiki_root(const RootOverride& given = std::nullopt);

// Resolves the root and creates the content folders under it
// (create_content_dirs). ".index" is not created here.
[[nodiscard]] base::OsResult<void> ensure_wiki_dirs(const RootOverride& given = std::nullopt);

// Creates root/<name> with missing parents for each of kContentDirs in order;
// existing folders are fine. Stops at the first failure and returns it.
[[nodiscard]] base::OsResult<void> create_content_dirs(const std::filesystem::path& root);

// Checks a caller-given page path relative to the root; touches no file and
// does not normalise. Separators are "/" and "\". Rejected with Other
// "invalid page path: {}": a leading separator (root or network share), a
// drive prefix such as "C:" and any ".." component. Rejected with Other
// "page must be a markdown file: {}": a final component whose extension is not
// "md" in any ASCII letter case (".md" alone has no extension). Components are
// checked before the extension.
[[nodiscard]] base::WikiResult<void> validate_page_path(std::string_view path);

// The page id of a file: its path relative to `root` (whole components
// compared; repeated separators and inner "." components ignored), joined with
// "/", invalid UTF-8 replaced by U+FFFD, every "\" turned into "/". Letter case
// and extension stay as given; the root itself gives "". Fails with
// OutsideRoot (the file path as displayed) when the file is not under the root.
[[nodiscard]] base::WikiResult<std::string> page_id_for_path(const std::filesystem::path& root,
                                                             const std::filesystem::path& file);

// The file that a page path names: `root` joined with `page` (a path that
// validate_page_path accepted). Fails with OutsideRoot (the page path as
// given) when the folders on its way resolve, through symbolic links, to a
// place outside the root: the nearest folder of the path that exists is
// resolved, so folders still to be created land under it. The page file
// itself may be a symbolic link to anywhere, as the sync follows such links.
// When a folder cannot be examined (no permission, a link loop) the path is
// returned unchecked: opening the file fails the same way. Io when the root
// itself cannot be resolved.
[[nodiscard]] base::WikiResult<std::filesystem::path> page_file_in_root(const std::filesystem::path& root,
                                                                        std::string_view page);

// The kind of a page from the first folder of its id ("/" or "\" separated),
// ASCII case-insensitive: daily, concepts, sources, pages, raw; none otherwise.
std::optional<records::PageKind> page_kind_for_id(std::string_view id);

// Whole Unix seconds of a time point, the fraction dropped.
int64_t unix_seconds(std::chrono::system_clock::time_point t);

// A path as text for messages and the index: its bytes with invalid UTF-8
// replaced by U+FFFD.
std::string path_to_display(const std::filesystem::path& path);

}  // namespace core
