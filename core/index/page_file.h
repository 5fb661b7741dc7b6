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

// The largest page file that is indexed: a larger one is a page error of
// its own (its old rows stay), never input for the Markdown library. What
// the library's memory costs is bounded apart from the size, per parse
// (parser/parse_memory.h): plain text takes about 19 bytes per byte (a
// 16 MiB page about 300 MiB), nested quotes and lists or runs of brackets
// and emphasis up to some 550 bytes per byte, and such a page is refused
// once its parse passes the bound. The sync parses pages on several threads
// but holds at most one ceiling of parse-memory bounds at once
// (prepare_pipeline.h), so no page makes a process pass 1 GiB.
inline constexpr uint64_t kMaxPageBytes = uint64_t{20} << 20;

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
// Fails with Other when the page is too complex for the parser's memory bound
// (parser::parse_page_bounded), and then nothing is parsed.
[[nodiscard]] base::WikiResult<PageRows> page_rows(std::string page_id, PageFileContent file, int64_t indexed_at);

// The page `page` with the text `text` parsed under the parser's memory
// bound, for a write that edits it; the refusal of a page write, Other
// "cannot write {page}: {reason}", when the page is too complex to parse.
[[nodiscard]] base::WikiResult<parser::ParsedPage> parse_page_for_writing(std::string_view page, std::string_view text);

}  // namespace core::index
