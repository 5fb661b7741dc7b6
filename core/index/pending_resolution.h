#pragma once
// The reference resolution that a sync owes. The sync writes pages in
// batches, each committed on its own, and decides the resolved flags of all
// references once, at the end, in a transaction of its own. A process killed
// in between would leave the flags of the written references at 0 for good:
// later syncs find every page unchanged and resolve nothing. So every batch
// marks the resolution as pending (meta key kMetaResolutionPending) in its
// own transaction, and the resolution clears the mark in its transaction;
// a sync that finds the mark resolves even when it writes nothing.

#include "core/base/wiki_error.h"
#include "core/sqlite/sqlite_db.h"

namespace core::index {

// Marks the resolution as owed, inside the caller's write transaction.
// Fails with Sql.
[[nodiscard]] base::WikiResult<void> mark_resolution_pending(sqlite::Connection& conn);

// Whether a resolution is owed. Fails with Sql.
[[nodiscard]] base::WikiResult<bool> resolution_pending(sqlite::Connection& conn);

// Decides every reference's flag again (resolve_refs) and clears the mark,
// in one write transaction. Fails with Sql (rolled back: the mark stays).
[[nodiscard]] base::WikiResult<void> resolve_owed_refs(sqlite::Connection& conn);

}  // namespace core::index
