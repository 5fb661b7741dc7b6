/*
 * Builds the INSERT text for a given row count and caches the prepared statement, so run()
 * prepares again only for a count that is not cached.
 */
#include "core/sqlite/multi_row_insert.h"

#include <algorithm>

namespace core::sqlite {

MultiRowInsert::MultiRowInsert(Connection& conn, std::string head, int columns, std::string tail)
    : conn_(conn), head_(std::move(head)), columns_(std::max(columns, 1)), tail_(std::move(tail)) {
  const int limit = sqlite3_limit(conn.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  // With a limit of 32766, 3 columns give 10922, cut to 2000, and 20 columns give 1638. The lower
  // bound of 1 keeps run() advancing.
  rows_per_statement_ = std::clamp<size_t>(static_cast<size_t>(std::max(limit, 1)) / columns_, 1, kMaxRowsPerStatement);
}

WikiResult<Statement*> MultiRowInsert::statement(size_t rows) {
  if (auto it = prepared_.find(rows); it != prepared_.end()) return &it->second;
  std::string row = "(";
  for (int c = 0; c < columns_; ++c) row += c == 0 ? "?" : ", ?";
  row += ')';
  std::string sql = head_;
  sql += " VALUES ";
  sql.reserve(sql.size() + rows * (row.size() + 2) + tail_.size() + 1);
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ", ";
    sql += row;
  }
  if (!tail_.empty()) {
    sql += ' ';
    sql += tail_;
  }
  auto stmt = conn_.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  // Keeps at most two sizes: the full one and the current shorter one.
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    // Erasing ends the life of a pointer returned earlier for a shorter size; the full one keeps
    // its address.
    it = it->first == rows_per_statement_ ? std::next(it) : prepared_.erase(it);
  }
  return &prepared_.emplace(rows, std::move(*stmt)).first->second;
}

}  // namespace core::sqlite
