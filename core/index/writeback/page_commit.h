#pragma once
// The one commit step of every page writer (block write, whole-page write,
// anchor assignment, both reference rewriters, the duplicate-anchor fix and
// the import's pages): a writer hands over the page and its new text, the
// text is parsed once and checked that the index can take it as that page,
// and only then is the text staged beside the page, the page indexed from
// that same parse and the file replaced by a rename (commit_page gives the
// order). A refused text writes nothing, a page the command reports as
// written is in the index as written, and a reported failure leaves the page
// file as it was.
//
// The checks, each refusal an Other error "cannot write {page}: {reason}":
// - the text is at most kMaxPageBytes ("file too large: {n} bytes, the limit
//   is {limit} bytes", as a sync says of such a file);
// - no block id of the text belongs to another page in the index, and none
//   stands twice in the text ("anchor {id} already belongs to {page}",
//   "anchor {id} is written twice in the page": a sync's words);
// - what the writer expects of the text (Expected): every anchored block of
//   the old page comes back with its anchor (or whole: same kind, content and
//   parent), and every block the writer wrote or anchored comes back anchored
//   as the kind of block the writer meant.
//
// Measured on the 10,000-page benchmark wiki (a 4 KB page, whole `pages
// write` process, 70-80 ms on a loaded machine): reading, parsing once and
// checking take about 4 ms, the atomic replacement 5 ms (two disk syncs), the
// index transaction about 40 ms and the checkpoint at the end about 20 ms
// (two more syncs); parsing the page once spares the re-read and second parse
// a write used to make after the replacement.
//
// Precondition of every function that reads or writes a page: the caller
// holds the wiki's write lock (lock_wiki_for_writing) from reading the page
// to the commit's return, so the checks stay true until the write lands (and
// no other writer's temporary file is in use when a commit clears stale
// ones).

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/index/page_file.h"
#include "core/parser/ast.h"
#include "core/records/enums.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

// The message of a page that is not valid UTF-8 (an Io error).
inline constexpr std::string_view kPageNotUtf8Message = "stream did not contain valid UTF-8";

// Checks a page path that a caller gives for writing: validate_page_path
// (its errors unchanged), then Other "invalid page path: {}" for a path that
// a sync would not take as that very page: one holding "\" (the sync reads it
// as a separator), a ".index" folder (never walked), or text that is not
// UTF-8.
[[nodiscard]] base::WikiResult<void> check_page_path_for_writing(std::string_view page);

// Where a page is written.
struct PageTarget {
  std::string id;              // the page id, as the sync and the index name it
  std::filesystem::path file;  // the file that gets the bytes
  // The same file as a path below the root, without "." parts: the commit
  // opens its folders from the root's descriptor, never through a link.
  std::filesystem::path in_root;
};

// The target of a page path (check_page_path_for_writing first): the page id
// is the path relative to the root with "." parts and repeated separators
// dropped; the file is the root joined with the path or, when that is a
// symbolic link, the file it leads to (written through, the link kept).
// Fails with OutsideRoot (the page as given) when a folder on the way or the
// link leads out of the root, and with Other "invalid page path: {}" when a
// folder on the way is a symbolic link inside the root (a sync never enters
// one, so it would never take the page). Folders still to be created are
// fine.
[[nodiscard]] base::WikiResult<PageTarget> resolve_page_target(const WikiIndex& wiki, std::string_view page);

// The text of a page file, or none when it does not exist. Fails with Io
// when it cannot be read, is not a regular file (a FIFO or device is refused
// without waiting on it), holds more than kMaxPageReadBytes, or is not valid
// UTF-8 (kPageNotUtf8Message).
[[nodiscard]] base::WikiResult<std::optional<std::string>> read_page_text(const std::filesystem::path& file);

// Passes when `text` is within kMaxPageBytes; else the refusal of the
// commit, Other "cannot write {page}: file too large: ...". For writers that
// would parse the old text of a page first: a page past the limit is never
// parsed, as a sync never parses it.
[[nodiscard]] base::WikiResult<void> check_page_size(std::string_view page, std::string_view text);

// A block a writer wrote or anchored, with the kind of block it meant the
// anchor for.
struct MadeBlock {
  std::string id;
  records::BlockKind kind = records::BlockKind::Paragraph;
};

// What a writer expects of its new text.
struct Expected {
  enum class Keep {
    Anchors,  // each anchored block of the old page comes back anchored, as any block
    Blocks,   // ... as the same block: same kind, content and parent
  };
  // The page as it was parsed before the write; none for a new page or a
  // whole-page write, which keep nothing.
  const parser::ParsedPage* old_page = nullptr;
  Keep keep = Keep::Anchors;
  // The blocks of the old page without anchor come back as they were (kind
  // and content), none split off or merged: for a writer that only adds
  // anchored blocks.
  bool keep_unanchored = false;
  // Anchors of the old page that the writer replaces: not looked for.
  std::set<std::string, std::less<>> given_up;
  // The blocks the writer wrote or anchored, in text order.
  std::vector<MadeBlock> made;
  // When set, only these block ids have to be free in the index: the text may
  // keep other ids that the index refuses, as the old text did, and is then
  // written but left out of the index, as a sync leaves such a page. For a
  // writer that mends one id of a page that holds other faults (the
  // duplicate-anchor fix), whose own mending must not wait for theirs.
  std::optional<std::set<std::string, std::less<>>> own_ids;
};

// One page of a commit, before the check.
struct PageChange {
  PageTarget target;
  std::string text;
  Expected expected;
};

// A page whose new text passed the check, parsed once.
struct PreparedPage {
  PageTarget target;
  std::string text;
  PageRows rows;
  // The index holds this very text for the page already (same content hash).
  bool index_current = false;
  // Why the index cannot take the text (only with Expected::own_ids): the
  // commit then writes the file and leaves the index as it is.
  std::optional<std::string> unindexable;
};

// Parses and checks the new texts of pages that one operation writes
// together, as described at the top. An id that the index gives to one of
// these pages counts as that page's new text says (so a page may take an id
// that another of them gives up); an id in the new texts of two of them
// belongs to the first. Returns the pages in the same order, or the first
// refusal. Fails also with Pool or Sql from the index lookups.
[[nodiscard]] base::WikiResult<std::vector<PreparedPage>> prepare_pages(const WikiIndex& wiki,
                                                                        std::vector<PageChange> changes);
// prepare_pages for one page.
[[nodiscard]] base::WikiResult<PreparedPage> prepare_page(const WikiIndex& wiki, PageChange change);

// Writes a prepared page and indexes it from its parse, so that a reported
// failure always leaves the page file as it was:
// 1. the page's folder is opened from a descriptor of the root one
//    component at a time, never through a symbolic link (a folder swapped
//    for a link since resolve_page_target is refused: OutsideRoot when it
//    leads out of the root, else Other "invalid page path: {}"), and missing
//    folders are created; stale temporary files of killed page writes in it
//    are removed (remove_stale_page_temp_files);
// 2. the file is recorded in the handle's set of written paths and the text
//    is written to a temporary file ".{name}.tmp-XXXXXX" beside it, flushed
//    and given the permission bits of the file it replaces (Io on failure,
//    e.g. a full disk; the temporary file removed);
// 3. the page's rows are replaced in one index transaction (unless
//    index_current or unindexable); Pool or Sql on failure, the temporary
//    file removed, the page and its rows as they were;
// 4. the temporary file is renamed over the page (relative to the folder's
//    descriptor) and the folder flushed. When the rename fails (Io), the
//    index is brought back to the file as it still is; if that fails too,
//    the message ends with " (the index keeps the new text of {page} until
//    the next sync: {why})", which a sync mends;
// 5. the index's write-ahead log is folded back when that needs no waiting.
// Nothing after the rename fails the write: a folder flush or a checkpoint
// that fails is logged or left for later.
[[nodiscard]] base::WikiResult<void> commit_page(const WikiIndex& wiki, PreparedPage page);

// Indexes a prepared page whose file already holds its text (an import's
// raw copy, a page that an earlier run wrote), without writing it; nothing
// when index_current or unindexable. Fails with Io when the file's metadata
// cannot be read, with Pool or Sql from the index.
[[nodiscard]] base::WikiResult<void> index_prepared_page(const WikiIndex& wiki, PreparedPage page);

}  // namespace core::index::writeback
