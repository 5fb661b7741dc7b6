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

// The largest page file that is read: a larger one is a page error of its
// own (its old rows stay), never input for the Markdown library, which
// aborts the process when a buffer passes 1 GiB or memory runs out. Parsing
// takes up to about 550 bytes of memory per byte of input. Peak RSS of
// `reindex` on a wiki of one page of 1 MiB of a repeated text:
//   ">" (nested quotes)  558 MiB    "[["   237 MiB    NUL bytes    40 MiB
//   ">- "                559 MiB    "*_"   240 MiB    plain text   18 MiB
//   "+ " (nested lists)  510 MiB    "<a "  131 MiB
//   "1. "                328 MiB
// (at 2 MiB, ">" takes 1.1 GB; without a limit, 20 MB of "[[" took 4.7 GB).
// The sync parses pages on several threads, but holds at most this many
// bytes of page text in parsing at once (prepare_pipeline.h): six pages of
// 1 MiB of ">" peak at 0.8 GB (3.1 GB when all are parsed at once).
inline constexpr uint64_t kMaxPageBytes = uint64_t{1} << 20;

// The largest page file read without being parsed (pages read, the anchor
// scan of the health report): such a read takes the file's size in memory
// and no more, so the bound only keeps a huge file from being read whole; a
// page too large to index can still be read and scanned.
inline constexpr uint64_t kMaxPageReadBytes = uint64_t{64} << 20;

// A page file read whole.
struct PageFileContent {
  std::string bytes;
  std::string content_hash;  // BLAKE3 of `bytes`, lower-case hex
  // Modification time read after the content, ns since the Unix epoch; 0 when
  // it cannot be read or lies before the epoch.
  int64_t mtime_ns = 0;
};

// Reads the file whole and hashes it; none when it does not exist (ENOENT,
// or ENOTDIR for a folder on its path that is now a file). Fails with Io,
// also for anything but a regular file (a FIFO or device is never waited
// for or read) and for a file larger than kMaxPageBytes (nothing read).
[[nodiscard]] base::WikiResult<std::optional<PageFileContent>> read_page_file(const std::filesystem::path& file);

// The modification time of `file` as PageFileContent::mtime_ns gives it (0
// when it cannot be read).
int64_t page_file_mtime_ns(const std::filesystem::path& file);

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
