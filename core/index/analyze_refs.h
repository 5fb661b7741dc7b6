#pragma once
// "ANALYZE refs": SQLite's query-planner statistics for the references table
// (not the model's planner). The full-text insert trigger
// looks up a new block's tag references with "src_block = ? AND kind = 'tag'";
// without statistics SQLite takes the index on `kind` for it and reads every
// tag reference of the wiki for each block written, so indexing grows with
// the square of the wiki's size. With the statistics of "ANALYZE refs" it
// takes the index on `src_block`. The statistics change no result, only plans.

#include "core/sqlite/sqlite_db.h"

namespace core::index {

enum class StatsRefresh {
  IfMissing,  // only when the table has rows and no statistics
  IfStale,    // also when its row count has grown or shrunk by more than a factor of two
};

// Runs "ANALYZE refs" when `when` says so. Cheap otherwise (a lookup in
// sqlite_stat1; IfStale also counts the references). Fails with Sql; a caller
// may ignore the failure, which only costs speed. Not inside a statement's
// step on the same connection.
[[nodiscard]] base::WikiResult<void> refresh_ref_statistics(sqlite::Connection& conn, StatsRefresh when);

}  // namespace core::index
