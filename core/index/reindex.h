#pragma once
// The sync and the full rebuild: making the index match the page files under
// the wiki root. The sync indexes every page file whose content changed and
// removes the pages whose files are gone; the full rebuild first empties the
// page, block, reference, property and full-text tables, so that every file
// is indexed afresh (all provenance and review state is lost with them).
//
// Files are read, hashed and parsed on worker threads; the writes go through
// one pooled connection in batches (page_rows.h), written on a thread of
// their own while the next batch is staged (the calling thread does not
// touch the connection meanwhile), and counted and reported in walk order.
// A sync commits each batch; a full rebuild writes all its batches in one
// transaction, and when a batch cannot go into it (a page id met twice, a
// batch that fails as a whole) rolls it back and writes the pages again
// with a transaction per batch, naming each page error once. The final index
// is the one that indexing the files one by one in walk order gives: a page
// that fails (an anchor held by another page) is left out alone and counted
// in `errors`. The resolved flags of the references are decided once, at the
// end, when some page was written or removed by its indexing.

#include "core/base/wiki_error.h"
#include "core/index/page_errors.h"
#include "core/index/page_walk.h"
#include "core/records/reindex_report.h"
#include "core/wiki_index.h"

namespace core::index {

// Brings the index in line with the files under the handle's root, holding
// the wiki's write lock (write_lock.h) for the whole run, so that syncs and
// rebuilds of one wiki, in any process, run one after another (Io when the
// lock cannot be taken; never call it while holding the lock):
// 1. full only: empties fts, refs, properties, pages and blocks in one
//    transaction (empty_index_tables; Pool or Sql on failure, nothing
//    emptied then);
// 2. walks the root (walk_page_files); a folder that cannot be listed counts
//    one error and keeps the pages under it, and so does an entry whose type
//    cannot be read when pages of the index lie under its name; the
//    temporary files that killed page writes left in the walked folders are
//    removed (remove_stale_page_temp_files: the lock keeps every writer out);
// 3. removes, in one transaction, the pages that the walk did not see
//    (`deleted`) before anything is indexed, so that a renamed page that
//    carries anchors is written in the same sync; the references to them
//    keep their flags unless a page is written afterwards;
// 4. indexes every walked file as index_page_file does (`unchanged`,
//    `updated` with its `blocks` and `refs`; a failure adds to `errors`, is
//    logged as a warning "wiki upsert_page error for {file}: {error}", goes
//    to `on_error` with its reason and keeps the page's old rows; a file that
//    cannot be opened for a reason other than its absence is such a failure;
//    a file gone since the walk is removed and counted in `scanned` only; a
//    batch that fails as a whole is written again page by page, so that only
//    the page at fault fails; a failure of the database itself ends the
//    sync with its error, as below);
// 5. decides every reference's flag again when step 4 wrote or removed a
//    page, or when an earlier sync wrote pages and ended before its own
//    resolution (pending_resolution.h: every batch marks the resolution as
//    owed, and the resolution clears the mark).
// Folders and entries counted in `errors` (step 2) go to `on_error` too.
// Fails with Pool or Sql (no report) when the connection, the emptying, the
// removals or the final resolution fail, and with the Sql error when the
// database itself fails while pages are written (sqlite::is_database_failure:
// disk full, read-only, damaged, locked past the wait): the pages written
// before stay, and the next sync goes on from there. Holds one pooled connection; its
// temporary storage is set to files for the call (statement journals) and
// back to memory afterwards.
[[nodiscard]] base::WikiResult<records::ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full,
                                                                    const PageErrorSink& on_error = {});
// The same with the folders listed through `lister`.
[[nodiscard]] base::WikiResult<records::ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full,
                                                                    const FolderLister& lister,
                                                                    const PageErrorSink& on_error = {});

// reindex_wiki with full off.
[[nodiscard]] base::WikiResult<records::ReindexReport> sync_index(const WikiIndex& wiki,
                                                                  const PageErrorSink& on_error = {});
// reindex_wiki with full on.
[[nodiscard]] base::WikiResult<records::ReindexReport> rebuild_index(const WikiIndex& wiki,
                                                                     const PageErrorSink& on_error = {});

}  // namespace core::index
