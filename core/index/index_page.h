#pragma once
// Page indexing: bringing the index up to date with one page file. The page
// writers call it; the sync and full rebuild (reindex.h) do the same for many
// files at once with the same pieces (page_file.h, page_rows.h). A changed page has all of its rows replaced in
// one transaction (page_rows.h), keeping the provenance of the blocks whose
// ids survive (anchored blocks), and the resolved flags of the references
// that the change can affect are decided again before the commit
// (page_ref_resolution.h): a write touches its page, never the whole wiki.

#include <cstdint>
#include <filesystem>

#include "core/base/wiki_error.h"
#include "core/index/page_file.h"
#include "core/wiki_index.h"

namespace core::index {

// The result of indexing one file.
struct IndexOutcome {
  enum class Kind {
    Unchanged,  // nothing written: not a Markdown file, or its content hash equals the stored one
    Updated,    // the page's rows were replaced; `blocks` and `refs` rows were written
    Deleted,    // the file does not exist; the page's rows (if any) were removed
  };
  Kind kind = Kind::Unchanged;
  uint64_t blocks = 0;
  uint64_t refs = 0;

  static IndexOutcome unchanged() { return {Kind::Unchanged, 0, 0}; }
  static IndexOutcome updated(uint64_t blocks, uint64_t refs) { return {Kind::Updated, blocks, refs}; }
  static IndexOutcome deleted() { return {Kind::Deleted, 0, 0}; }

  bool operator==(const IndexOutcome&) const = default;
};

// Indexes the page file `file` (normally a path under the wiki root):
// - the file does not exist (ENOENT/ENOTDIR): remove_page, then Deleted;
// - its metadata cannot be read for another reason (permissions, a link
//   loop): Io, and the page's rows stay;
// - its extension is not "md" in any letter case: Unchanged, nothing read;
// - not under the root: OutsideRoot; unreadable: Io;
// - its content hash equals the stored one: Unchanged, nothing parsed or
//   written (a failing hash read counts as no stored hash);
// - otherwise the page is parsed (invalid UTF-8 decoded as U+FFFD) and its
//   rows replaced, then every reference's flag decided again, all in one
//   transaction on one pooled connection: Updated. Any failure there (Sql,
//   e.g. an anchor that another page already holds) rolls back and leaves
//   the page as it was. No pooled connection in time: Pool.
[[nodiscard]] base::WikiResult<IndexOutcome> index_page_file(const WikiIndex& wiki, const std::filesystem::path& file);

// Indexes a page from rows already parsed from the text its file holds (a
// page writer's commit, which parsed the text once to check it): the page's
// rows replaced and every reference's flag decided again, in one transaction,
// as index_page_file does after reading the file. Always Updated (the caller
// knows whether the stored content hash is current). Fails with Pool, or
// with Sql (rolled back, the page's rows as they were).
[[nodiscard]] base::WikiResult<IndexOutcome> index_page_rows(const WikiIndex& wiki, PageRows rows);

// Removes the page of `file` (whether or not the file exists) and decides
// every reference's flag again, in one transaction. A page without rows is no
// error. Fails with OutsideRoot, Pool or Sql (rolled back).
[[nodiscard]] base::WikiResult<void> remove_page(const WikiIndex& wiki, const std::filesystem::path& file);

}  // namespace core::index
