#pragma once
// The sync and the full rebuild: making the index match the page files under
// the wiki root. The sync indexes every page file whose content changed and
// removes the pages whose files are gone; the full rebuild first empties the
// page, block, reference, property and full-text tables, so that every file
// is indexed afresh (all provenance and review state is lost with them).
//
// Files are read, hashed and parsed on worker threads; the writes go through
// one pooled connection in batched transactions, each page in its own
// savepoint, so a page that fails is rolled back alone and counted in
// `errors`. The final index is the one that indexing the files one by one in
// walk order gives; the resolved flags of the references are decided once at
// the end, when some page was written or removed by its indexing.

#include "core/index/page_walk.h"
#include "core/records/reindex_report.h"
#include "core/records/wiki_error.h"
#include "core/wiki_index.h"

namespace core::index {

// Brings the index in line with the files under the handle's root:
// 1. full only: empties fts, refs, properties, pages and blocks in one
//    transaction (Pool or Sql on failure, nothing emptied then);
// 2. walks the root (walk_page_files); a folder that cannot be listed counts
//    one error and keeps the pages under it;
// 3. removes the pages that the walk did not see (`deleted`), before anything
//    is indexed, so that a renamed page keeps its anchors; the references to
//    them keep their flags unless a page is written afterwards;
// 4. indexes every walked file as index_page_file does (`unchanged`,
//    `updated` with its `blocks` and `refs`; a failure adds to `errors`, is
//    logged as a warning "wiki upsert_page error for {file}: {error}" and
//    keeps the page's old rows; a file gone since the walk is removed and
//    counted in `scanned` only);
// 5. decides every reference's flag again when step 4 wrote or removed a page.
// Fails with Pool or Sql (no report) when the connection, the removals or the
// final resolution fail.
[[nodiscard]] records::WikiResult<records::ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full);
// The same with the folders listed through `lister`.
[[nodiscard]] records::WikiResult<records::ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full,
                                                                       const FolderLister& lister);

// reindex_wiki with full off.
[[nodiscard]] records::WikiResult<records::ReindexReport> sync_index(const WikiIndex& wiki);
// reindex_wiki with full on.
[[nodiscard]] records::WikiResult<records::ReindexReport> rebuild_index(const WikiIndex& wiki);

}  // namespace core::index
