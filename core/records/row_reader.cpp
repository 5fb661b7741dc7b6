#include "core/records/row_reader.h"

namespace core::records {

RowReader& RowReader::text(std::string_view column, std::string& out) {
  return error_ ? *this : take(row_.text(column), out);
}

RowReader& RowReader::optional_text(std::string_view column, std::optional<std::string>& out) {
  return error_ ? *this : take(row_.optional_text(column), out);
}

RowReader& RowReader::integer(std::string_view column, int64_t& out) {
  return error_ ? *this : take(row_.integer(column), out);
}

RowReader& RowReader::optional_integer(std::string_view column, std::optional<int64_t>& out) {
  return error_ ? *this : take(row_.optional_integer(column), out);
}

RowReader& RowReader::optional_real(std::string_view column, std::optional<double>& out) {
  return error_ ? *this : take(row_.optional_real(column), out);
}

RowReader& RowReader::boolean(std::string_view column, bool& out) {
  return error_ ? *this : take(row_.boolean(column), out);
}

}  // namespace core::records
