/*
 * Takes a page from disk to the rows the index stores: the file is read and hashed, its text
 * decoded and parsed, and its title, kind and reference keys derived. Reading and row building are
 * separate steps joined by PageFileContent, which is moved along so that the bytes are not copied.
 * A missing file is an ordinary result here, kept apart from a file that exists but cannot be
 * read.
 */
#include "core/index/page_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "core/base/ascii.h"
#include "core/base/content_hash.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/index/page_file_at.h"
#include "core/index/ref_resolution.h"
#include "core/records/enums.h"
#include "core/records/json/json_writer.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

using base::ascii_lower;
using base::WikiError;

}  // namespace

bool has_markdown_extension(const std::filesystem::path& file) {
  const std::string& path = file.native();
  const size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  // Requires exactly two characters after the last dot: "a.MD" has size 4 and its dot at 1, which
  // leaves 3, so it passes; ".md" has its dot at 0 and is refused.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 3) return false;
  return ascii_lower(name[dot + 1]) == 'm' && ascii_lower(name[dot + 2]) == 'd';
}

base::WikiResult<bool> page_file_exists(const std::filesystem::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) return true;
  // Saved at once, since a later library call may overwrite errno.
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return false;
  return base::fail(WikiError::from_errno(err));
}

base::WikiResult<std::optional<PageFileContent>> read_page_file(const std::filesystem::path& file) {
  PageFileContent content;
  auto read = base::read_regular_file(file, kMaxPageBytes, content.bytes);
  if (!read) {
    const base::FileReadFailure& failure = read.error();
    // Only a system failure carries an errno to compare; the size and file type refusals go on to
    // the error below.
    if (failure.kind == base::FileReadFailure::Kind::System && (failure.error == ENOENT || failure.error == ENOTDIR)) {
      return std::optional<PageFileContent>();
    }
    return base::fail(failure.os_error().to_wiki_error());
  }
  content.mtime_ns = mtime_ns_of(*read);
  content.content_hash = base::content_hash(content.bytes);
  return std::optional<PageFileContent>(std::move(content));
}

int64_t page_file_mtime_ns(const std::filesystem::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 ? mtime_ns_of(st) : 0;
}

std::string page_title(std::string_view parsed_title, std::string_view page_id) {
  if (!parsed_title.empty()) return std::string(parsed_title);
  // Drops the folders and the last extension: "concepts/a.b.md" gives "a.b". An id ending in "/"
  // has an empty stem, so the id itself is returned.
  std::string stem = std::filesystem::path(std::string(page_id)).stem().string();
  if (!stem.empty()) return base::to_utf8_lossy(stem);
  return std::string(page_id);
}

base::WikiResult<PageRows> page_rows(std::string page_id, PageFileContent file, int64_t indexed_at) {
  auto bounded = parser::parse_page_bounded(base::to_utf8_lossy(file.bytes));
  if (!bounded) return base::fail(WikiError::other(std::move(bounded.error())));
  parser::ParsedPage& parsed = *bounded;
  PageRows rows;
  rows.title = page_title(parsed.title, page_id);
  if (auto kind = page_kind_for_id(page_id)) rows.kind = std::string(records::to_text(*kind));
  rows.frontmatter = records::json::to_json_text(parsed.frontmatter, records::json::JsonStyle::Compact);
  rows.mtime_ns = file.mtime_ns;
  // Counts the bytes on disk, not the decoded text, where one invalid byte grows to the three
  // bytes of U+FFFD.
  rows.size_bytes = file.bytes.size();
  rows.content_hash = std::move(file.content_hash);
  rows.has_unanchored_blocks = parsed.has_unanchored_blocks;
  rows.indexed_at = indexed_at;
  for (parser::ParsedBlock& block : parsed.blocks) {
    // The key is derived with the page's own id, so this loop must run before page_id is moved
    // into the rows.
    for (records::Ref& ref : block.refs) ref.target = ref_target_key(ref, page_id);
  }
  rows.blocks = std::move(parsed.blocks);
  rows.id = std::move(page_id);
  return rows;
}

base::WikiResult<parser::ParsedPage> parse_page_for_writing(std::string_view page, std::string_view text) {
  auto parsed = parser::parse_page_bounded(text);
  if (!parsed) return base::fail(WikiError::other("cannot write " + std::string(page) + ": " + parsed.error()));
  return std::move(*parsed);
}

}  // namespace core::index
