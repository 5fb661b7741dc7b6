#pragma once
// A page file on its way into the index: its metadata, its bytes and digest,
// and the rows that page indexing writes for it. Touches no connection and
// no shared state, so pages may be read and parsed on worker threads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/parser/ast.h"

namespace core::index {

// True when the file name's extension (after its last ".", unless that "."
// is the name's first character) is "md" in any ASCII letter case.
bool has_markdown_extension(const std::filesystem::path& file);

// Whether the file's metadata can be read, symbolic links followed: false
// when it does not exist (ENOENT, or ENOTDIR for a folder on its path that
// is now a file); Io for any other failure (no permission on a folder, a
// symbolic-link loop), so a page that still exists is never taken for gone.
[[nodiscard]] base::WikiResult<bool> page_file_exists(const std::filesystem::path& file);

// A page file read whole.
struct PageFileContent {
  std::string bytes;
  std::string content_hash;  // BLAKE3 of `bytes`, lower-case hex
  // Modification time read after the content, ns since the Unix epoch; 0 when
  // it cannot be read or lies before the epoch.
  int64_t mtime_ns = 0;
};

// Reads the file whole and hashes it; none when it does not exist (ENOENT,
// or ENOTDIR for a folder on its path that is now a file). Fails with Io.
[[nodiscard]] base::WikiResult<std::optional<PageFileContent>> read_page_file(const std::filesystem::path& file);

// The rows of one parsed page, as page indexing writes them.
struct PageRows {
  std::string id;
  std::string title;
  std::optional<std::string> kind;  // the PageKind text, none for a page without kind
  std::string frontmatter;          // compact JSON, "null" without frontmatter
  int64_t mtime_ns = 0;
  uint64_t size_bytes = 0;
  std::string content_hash;
  bool has_unanchored_blocks = false;
  int64_t indexed_at = 0;  // also every block's created_at and updated_at
  // In page order; every reference's `target` holds its target key.
  std::vector<parser::ParsedBlock> blocks;
};

// The stored title: the parsed title when not empty, else the page id's file
// stem, else the page id itself.
std::string page_title(std::string_view parsed_title, std::string_view page_id);

// Decodes the file as UTF-8 (invalid sequences become U+FFFD), parses it and
// derives the page row. `indexed_at` is the indexing time in Unix seconds.
PageRows page_rows(std::string page_id, PageFileContent file, int64_t indexed_at);

}  // namespace core::index
