#pragma once
// RowReader: reads the columns of one result row by name, in the order of the
// calls, into plain variables; after the first failing column the remaining
// calls do nothing and result() gives that column's error (the database
// layer's Sql error: missing column, NULL where a value is needed, another
// storage class, text that is not UTF-8). Further columns are ignored.
//
//   RowReader row(stmt);
//   row.text("id", page.id).integer("indexed_at", page.indexed_at);
//   if (auto err = row.error()) return base::fail(*err);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/sqlite/sqlite_db.h"

namespace core::records {

class RowReader {
 public:
  explicit RowReader(const sqlite::Statement& row) : row_(row) {}

  RowReader& text(std::string_view column, std::string& out);
  RowReader& optional_text(std::string_view column, std::optional<std::string>& out);
  // The same texts in place (Statement::text_view): valid until the row's
  // statement moves on.
  RowReader& text(std::string_view column, std::string_view& out);
  RowReader& optional_text(std::string_view column, std::optional<std::string_view>& out);
  RowReader& integer(std::string_view column, int64_t& out);
  RowReader& optional_integer(std::string_view column, std::optional<int64_t>& out);
  // INTEGER or REAL, as a 64-bit float.
  RowReader& optional_real(std::string_view column, std::optional<double>& out);
  // INTEGER or REAL, as the nearest 32-bit float: an INTEGER converts
  // straight to 32 bits, a REAL is narrowed (infinite beyond the range).
  RowReader& optional_f32(std::string_view column, std::optional<float>& out);
  // INTEGER; any value other than 0 is true.
  RowReader& boolean(std::string_view column, bool& out);

  // The first failing column's error, if any.
  const std::optional<base::WikiError>& error() const { return error_; }

 private:
  template <typename T>
  RowReader& take(base::WikiResult<T> value, T& out) {
    if (!value) {
      error_ = std::move(value.error());
    } else {
      out = std::move(*value);
    }
    return *this;
  }

  const sqlite::Statement& row_;
  std::optional<base::WikiError> error_;
};

}  // namespace core::records
