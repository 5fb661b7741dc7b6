#pragma once
// Block provenance and review updates: apply_block_meta brings one block's
// `block_meta` row up to date from a BlockMetaUpdate, keeps its review note as
// the property "review_note", and logs every verification it sets as a
// `review_history` row. It writes only to the index, never to page files.
//
// The statements of one update run in one write transaction that commits
// once at the end: another connection sees the update whole or not at all,
// and a failure leaves nothing of it.

#include <cstdint>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/block_meta.h"
#include "core/sqlite/sqlite_db.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

// The property key of a block's review note. Do not rename: it is stored in
// the index and filtered on by property queries.
inline constexpr std::string_view kReviewNoteKey = "review_note";

// Applies `update` to the block `block_id`:
// - no `block_meta` row yet (or the lookup of the stored verification fails):
//   a row is inserted with the update's values, "user_created" and
//   "unreviewed" standing in for an absent source and verification, and
//   created_at now;
// - a row exists: each field the update gives is written by its own UPDATE,
//   in field order; absent fields are left (nothing is set back to NULL) and
//   created_at is never touched;
// - the review note: clear_review_note deletes it; else a review_note is
//   stored trimmed of Unicode white space, or deleted when nothing is left;
//   else it is left;
// - a verification given appends a review_history row (from the stored
//   verification, NULL for a new row, to the new one; the update's reviewer,
//   its reviewed_at or now, and the trimmed note or NULL), even when the
//   verification does not change.
// "now" is read once per call. Fails with Pool when no connection is free in
// time, or Sql when the transaction cannot begin or commit or for the first
// statement that fails (a block id that `blocks` does not hold is refused by
// the foreign keys); nothing of the update is stored then.
[[nodiscard]] base::WikiResult<void> apply_block_meta(const WikiIndex& wiki, std::string_view block_id,
                                                      const records::BlockMetaUpdate& update);

// The same with the current time given (tests).
[[nodiscard]] base::WikiResult<void> apply_block_meta_at(const WikiIndex& wiki, std::string_view block_id,
                                                         const records::BlockMetaUpdate& update, int64_t now);

// The statements of apply_block_meta_at on `conn`, inside a transaction the
// caller holds (for updates of several blocks that are stored together).
// Fails with Sql for the first statement that fails; the caller rolls back.
[[nodiscard]] base::WikiResult<void> apply_block_meta_on(sqlite::Connection& conn, std::string_view block_id,
                                                         const records::BlockMetaUpdate& update, int64_t now);

}  // namespace core::index::writeback
