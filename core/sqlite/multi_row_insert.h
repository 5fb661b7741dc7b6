#pragma once
// Inserting many rows with few statements: "INSERT ... VALUES (?, ...), (?,
// ...), ..." with as many rows per statement as the connection's parameter
// limit allows (at most kMaxRowsPerStatement). Fewer statements matter for
// the full-text table, which writes out its pending data at the start of
// every statement inside a transaction.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/sqlite/sqlite_db.h"

namespace core::sqlite {

inline constexpr size_t kMaxRowsPerStatement = 2000;

// Binds `args` to the parameters first, first + 1, ... Fails with Sql.
template <typename... Args>
[[nodiscard]] WikiResult<void> bind_from(Statement& stmt, int first, const Args&... args) {
  int pos = first;
  WikiResult<void> bound;
  ((bound = bound ? stmt.bind(pos++, args) : bound), ...);
  return bound;
}

class MultiRowInsert {
 public:
  // `head` is the statement up to VALUES ("INSERT INTO t (a, b)"), `tail`
  // what follows the rows ("" or an ON CONFLICT clause); `columns` the
  // number of parameters of one row. Precondition: the connection outlives
  // the object.
  MultiRowInsert(Connection& conn, std::string head, int columns, std::string tail = {});
  MultiRowInsert(const MultiRowInsert&) = delete;
  MultiRowInsert& operator=(const MultiRowInsert&) = delete;

  // Inserts `rows` rows in order; bind_row(statement, first parameter, row
  // index) binds one row's `columns` values. Fails with Sql at the first
  // failing statement; the rows of earlier statements stay inserted.
  template <typename BindRow>
  [[nodiscard]] WikiResult<void> run(size_t rows, BindRow bind_row) {
    for (size_t done = 0; done < rows;) {
      const size_t n = std::min(rows - done, rows_per_statement_);
      auto stmt = statement(n);
      if (!stmt) return base::fail(stmt.error());
      Statement& s = **stmt;
      s.reset();
      for (size_t i = 0; i < n; ++i) {
        if (auto r = bind_row(s, static_cast<int>(i) * columns_ + 1, done + i); !r) return r;
      }
      if (auto r = s.run(); !r) return r;
      s.reset();
      done += n;
    }
    return {};
  }

 private:
  [[nodiscard]] WikiResult<Statement*> statement(size_t rows);

  Connection& conn_;
  const std::string head_;
  const int columns_;
  const std::string tail_;
  size_t rows_per_statement_;
  std::map<size_t, Statement> prepared_;  // by row count: a full one and the last, shorter one
};

}  // namespace core::sqlite
