#pragma once
// Bulk inserts of rows held in memory through one statement:
//
//   INSERT INTO t (a, b) SELECT c0, c1 FROM lumarq_rows(?1)
//
// `lumarq_rows` is a table-valued function of ours (an eponymous virtual
// table, registered on every connection by Connection::open) whose rows are
// those of a RowSource bound to its argument as a pointer. SQLite inserts the
// rows in the source's order, exactly as the same rows bound one by one to
// "INSERT ... VALUES (?, ?)" would be, with none of the per-row costs: no
// statement text to parse for thousands of rows, no copy of every text into
// a binding and out again. One statement per table also matters for the
// full-text table, which writes out its pending rows at the start of every
// statement of a transaction.
//
// The function has the columns c0 .. c15 (columns past the source's are
// NULL) and the hidden argument column `source`.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite/sqlite_db.h"

namespace core::sqlite {

inline constexpr std::string_view kRowSourceFunction = "lumarq_rows";
inline constexpr int kRowSourceColumns = 16;

// The column value that a RowSource sets for one column of the current row,
// once, through set_column.
class ColumnValue {
 public:
  explicit ColumnValue(sqlite3_context* ctx) : ctx_(ctx) {}
  void set_null() const { sqlite3_result_null(ctx_); }
  void set(int64_t value) const { sqlite3_result_int64(ctx_, value); }
  void set(double value) const { sqlite3_result_double(ctx_, value); }
  // The text is handed to SQLite by reference: it must stay valid until the
  // statement is reset.
  void set(std::string_view text) const {
    sqlite3_result_text64(ctx_, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  }

 private:
  sqlite3_context* ctx_;
};

// Sets the value of one column of the current row. Texts are handed to SQLite
// by reference: they must stay valid until the statement is reset.
inline void set_column(ColumnValue out, std::nullptr_t) { out.set_null(); }
inline void set_column(ColumnValue out, int64_t value) { out.set(value); }
inline void set_column(ColumnValue out, double value) { out.set(value); }
inline void set_column(ColumnValue out, std::string_view text) { out.set(text); }
inline void set_column(ColumnValue out, const std::string& text) { out.set(std::string_view(text)); }
template <typename T>
void set_column(ColumnValue out, const std::optional<T>& value) {
  if (!value) return out.set_null();
  set_column(out, *value);
}

// Sets column `col` of the current row to the `col`-th of `values`.
template <typename... Values>
void set_column_of(ColumnValue out, int col, const Values&... values) {
  int at = 0;
  ((at++ == col ? set_column(out, values) : void()), ...);
}

// The rows handed to one statement. column(row, col, out) sets the value of
// column `col` (0 .. columns() - 1) of row `row` with set_column.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual size_t rows() const = 0;
  virtual void column(size_t row, int col, ColumnValue out) const = 0;
};

// A RowSource over `rows` rows whose columns `column` sets.
template <typename Column>
class RowsOf final : public RowSource {
 public:
  RowsOf(size_t rows, Column column) : rows_(rows), column_(std::move(column)) {}
  size_t rows() const override { return rows_; }
  void column(size_t row, int col, ColumnValue out) const override { column_(row, col, out); }

 private:
  size_t rows_;
  Column column_;
};

// One column c0 holding `values` in order, for a set of any size in one
// statement: "... WHERE id IN (SELECT c0 FROM lumarq_rows(?1))". The values
// are read in place: they must outlive the statement's use of them.
template <typename T>
class ValueRows final : public RowSource {
 public:
  explicit ValueRows(const std::vector<T>& values) : values_(values) {}
  size_t rows() const override { return values_.size(); }
  void column(size_t row, int col, ColumnValue out) const override {
    if (col == 0) {
      set_column(out, values_[row]);
    } else {
      out.set_null();
    }
  }

 private:
  const std::vector<T>& values_;
};

// Binds `source` to parameter `pos` of `stmt` as the argument of
// lumarq_rows. The source must outlive the statement's steps. Fails with Sql.
[[nodiscard]] WikiResult<void> bind_rows(Statement& stmt, int pos, const RowSource& source);

// Registers lumarq_rows on the connection. Fails with Sql.
[[nodiscard]] WikiResult<void> register_row_source(sqlite3* db);

// Runs `sql`, a statement whose parameter 1 is the argument of lumarq_rows,
// over the rows of `source`. Fails with Sql (nothing of the statement stays
// then, as for any failing statement).
[[nodiscard]] WikiResult<void> run_with_rows(Connection& conn, std::string_view sql, const RowSource& source);

// The same with the rows given as a count and a column function:
//   insert_rows(conn, sql, items.size(), [&](size_t i, int col, ColumnValue out) {
//     set_column_of(out, col, items[i].id, items[i].name);
//   });
template <typename Column>
[[nodiscard]] WikiResult<void> insert_rows(Connection& conn, std::string_view sql, size_t rows, Column column) {
  if (rows == 0) return {};
  return run_with_rows(conn, sql, RowsOf<Column>(rows, std::move(column)));
}

}  // namespace core::sqlite
