/*
 * Compares the row count SQLite last recorded for refs with the table as it stands, and runs
 * ANALYZE only when nothing is recorded or the two lie too far apart.
 */
#include "core/index/analyze_refs.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace core::index {
namespace {

// The row count recorded for the references table, none when there is none
// (no statistics table yet, or no row for refs).
std::optional<int64_t> recorded_ref_rows(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT stat FROM sqlite_stat1 WHERE tbl = 'refs' AND idx = 'idx_refs_src'");
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row || stmt->column_type(0) != SQLITE_TEXT) return std::nullopt;
  const std::string stat = stmt->column_text(0);
  int64_t rows = 0;
  // The stat text starts with the index's row count and parsing ends at the first non-digit, so
  // "5000 12" gives 5000.
  const auto [end, ec] = std::from_chars(stat.data(), stat.data() + stat.size(), rows);
  if (ec != std::errc() || end == stat.data() || rows <= 0) return std::nullopt;
  return rows;
}

base::WikiResult<int64_t> single_integer(sqlite::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  auto row = stmt->step();
  if (!row) return base::fail(row.error());
  return *row ? stmt->column_int64(0) : 0;
}

}  // namespace

base::WikiResult<void> refresh_ref_statistics(sqlite::Connection& conn, StatsRefresh when) {
  const std::optional<int64_t> recorded = recorded_ref_rows(conn);
  if (recorded && when == StatsRefresh::IfMissing) return {};
  // With nothing recorded only emptiness matters, so EXISTS answers 0 or 1 without counting the
  // table.
  auto rows = single_integer(conn, recorded ? "SELECT COUNT(*) FROM refs" : "SELECT EXISTS (SELECT 1 FROM refs)");
  if (!rows) return base::fail(rows.error());
  if (*rows == 0) return {};
  // Both bounds are inclusive: with 100 recorded, 50 through 200 rows keep the statistics, while
  // 49 or 201 go on to ANALYZE.
  if (recorded && *rows <= 2 * *recorded && 2 * *rows >= *recorded) return {};
  return conn.execute("ANALYZE refs");
}

}  // namespace core::index
