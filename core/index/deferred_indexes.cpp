/*
 * Moves index definitions and their planner statistics out of the database into an object, and
 * back again. set_aside reads both before its first DROP INDEX, because SQLite removes an index's
 * definition and its sqlite_stat1 rows along with it. In between, the object holds the only copy
 * the open transaction can use, so it must live until build_again has run or the transaction is
 * rolled back.
 */
#include "core/index/deferred_indexes.h"

#include <string_view>
#include <utility>

#include "core/sqlite/query_rows.h"

namespace core::index {
namespace {

// The indexes set aside, in their order in the schema. Indexes made by a
// constraint have no stored definition (sql IS NULL) and stay.
constexpr std::string_view kIndexesSql =
    "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
    " AND tbl_name IN ('pages', 'blocks', 'refs', 'properties') AND name <> 'idx_blocks_page' ORDER BY rowid";
// SQLite creates sqlite_stat1 only when ANALYZE first runs, and a query naming a missing table
// fails to prepare, hence this check before kStatsSql.
constexpr std::string_view kHasStatsSql = "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'";
// Repeats the filter of kIndexesSql, so that statistics are saved for just the indexes that get
// dropped; the two must change together.
constexpr std::string_view kStatsSql =
    "SELECT tbl, idx, stat FROM sqlite_stat1 WHERE idx IN (SELECT name FROM sqlite_master WHERE type = 'index'"
    " AND sql IS NOT NULL AND tbl_name IN ('pages', 'blocks', 'refs', 'properties') AND name <> 'idx_blocks_page')";
constexpr std::string_view kPutStatSql = "INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES (?, ?, ?)";

// Index names come from sqlite_master: quoted as identifiers all the same.
std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // A quote inside a quoted identifier is written twice: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

base::WikiResult<DeferredIndexes> DeferredIndexes::set_aside(sqlite::Connection& conn) {
  DeferredIndexes deferred;
  {
    // The enclosing block ends this statement before the drops below, as SQLite will not drop an
    // index while a statement is still reading.
    auto stmt = conn.prepare(kIndexesSql);
    if (!stmt) return base::fail(std::move(stmt.error()));
    auto rows = sqlite::read_rows_strict<Index>(*stmt, [](const sqlite::Statement& row) -> base::WikiResult<Index> {
      auto name = row.text("name");
      if (!name) return base::fail(std::move(name.error()));
      auto sql = row.text("sql");
      if (!sql) return base::fail(std::move(sql.error()));
      return Index{std::move(*name), std::move(*sql)};
    });
    if (!rows) return base::fail(std::move(rows.error()));
    deferred.indexes_ = std::move(*rows);
  }
  auto has_stats = sqlite::select_count(conn, kHasStatsSql);
  if (!has_stats) return base::fail(std::move(has_stats.error()));
  if (*has_stats > 0) {
    auto stmt = conn.prepare(kStatsSql);
    if (!stmt) return base::fail(std::move(stmt.error()));
    auto rows = sqlite::read_rows_strict<Stat>(*stmt, [](const sqlite::Statement& row) -> base::WikiResult<Stat> {
      Stat stat;
      for (auto [column, field] : {std::pair{"tbl", &stat.tbl}, {"idx", &stat.idx}, {"stat", &stat.stat}}) {
        auto text = row.text(column);
        if (!text) return base::fail(std::move(text.error()));
        *field = std::move(*text);
      }
      return stat;
    });
    if (!rows) return base::fail(std::move(rows.error()));
    deferred.stats_ = std::move(*rows);
  }
  for (const Index& index : deferred.indexes_) {
    if (auto r = conn.execute("DROP INDEX " + quoted(index.name)); !r) return base::fail(std::move(r.error()));
  }
  return deferred;
}

base::WikiResult<void> DeferredIndexes::build_again(sqlite::Connection& conn) const {
  for (const Index& index : indexes_) {
    // A failure here leaves the remaining indexes missing, which only a rollback mends.
    if (auto r = conn.execute(index.create_sql); !r) return r;
  }
  // CREATE INDEX writes no statistics, so the saved rows go in by hand without meeting duplicates.
  // stats_ has entries only if sqlite_stat1 existed, so the insert finds its table.
  for (const Stat& stat : stats_) {
    auto stmt = sqlite::prepare_bound(conn, kPutStatSql, stat.tbl, stat.idx, stat.stat);
    if (!stmt) return base::fail(std::move(stmt.error()));
    if (auto r = stmt->run(); !r) return r;
  }
  return {};
}

std::vector<std::string> DeferredIndexes::names() const {
  std::vector<std::string> names;
  for (const Index& index : indexes_) names.push_back(index.name);
  return names;
}

}  // namespace core::index
