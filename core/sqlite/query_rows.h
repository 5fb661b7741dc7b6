#pragma once
// Statements bound in one call and the row loops of listing queries. Each
// listing statement treats a row that cannot be read in one of
// two fixed ways: it is left out (lenient) or it fails the whole operation
// (strict); the helpers below are those two loops. A step that fails (a
// damaged database page, an I/O error) fails the operation either way: a
// list cut short is never taken for the whole one.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sqlite/sqlite_db.h"

namespace core::sqlite {

// How a listing treats a row whose read fails.
enum class BadRow { LeftOut, Fails };

// Steps through every row and keeps what `read(stmt)` (a WikiResult<T>)
// returns. A row whose read fails is left out, or is the result (nothing
// partial is returned). A failed step is the result either way.
template <typename T, typename Read>
base::WikiResult<std::vector<T>> read_rows(Statement& stmt, BadRow bad_row, Read&& read) {
  std::vector<T> rows;
  while (true) {
    auto has_row = stmt.step();
    if (!has_row) return base::fail(std::move(has_row.error()));
    if (!*has_row) break;
    auto row = read(stmt);
    if (row) {
      rows.push_back(std::move(*row));
    } else if (bad_row == BadRow::Fails) {
      return base::fail(std::move(row.error()));
    }
  }
  return rows;
}

// read_rows leaving bad rows out.
template <typename T, typename Read>
base::WikiResult<std::vector<T>> read_rows_lenient(Statement& stmt, Read&& read) {
  return read_rows<T>(stmt, BadRow::LeftOut, std::forward<Read>(read));
}

// read_rows failing on the first bad row.
template <typename T, typename Read>
base::WikiResult<std::vector<T>> read_rows_strict(Statement& stmt, Read&& read) {
  return read_rows<T>(stmt, BadRow::Fails, std::forward<Read>(read));
}

// Prepares `sql` and binds `args` to the parameters 1, 2, ... in order.
// Fails with Sql.
template <typename... Args>
[[nodiscard]] base::WikiResult<Statement> prepare_bound(Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(std::move(stmt.error()));
  int pos = 0;
  base::WikiResult<void> bound;
  ((bound = bound ? stmt->bind(++pos, args) : bound), ...);
  if (!bound) return base::fail(std::move(bound.error()));
  return std::move(*stmt);
}

// Runs a "SELECT COUNT(*) ..." statement (bound to `args`) and reads the
// integer column "COUNT(*)" of its single row. Fails with Sql when the
// statement cannot be prepared, bound or run, or the count cannot be read.
template <typename... Args>
[[nodiscard]] base::WikiResult<int64_t> select_count(Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = prepare_bound(conn, sql, args...);
  if (!stmt) return base::fail(std::move(stmt.error()));
  auto has_row = stmt->step();
  if (!has_row) return base::fail(std::move(has_row.error()));
  if (!*has_row) return base::fail(base::WikiError::sql("Query returned no rows"));
  return stmt->integer("COUNT(*)");
}

}  // namespace core::sqlite
