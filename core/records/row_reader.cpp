/*
 * Each getter tests error_ before touching the row, so the first failure stays recorded and later
 * outputs keep their old values. Otherwise the statement's result goes through take, which stores
 * the value or the error; optional_f32 has further steps, since it picks its conversion by storage
 * class.
 */
#include "core/records/row_reader.h"

#include "core/records/json/json_codec.h"

namespace core::records {

RowReader& RowReader::text(std::string_view column, std::string& out) {
  return error_ ? *this : take(row_.text(column), out);
}

RowReader& RowReader::optional_text(std::string_view column, std::optional<std::string>& out) {
  return error_ ? *this : take(row_.optional_text(column), out);
}

RowReader& RowReader::text(std::string_view column, std::string_view& out) {
  return error_ ? *this : take(row_.text_view(column), out);
}

RowReader& RowReader::optional_text(std::string_view column, std::optional<std::string_view>& out) {
  return error_ ? *this : take(row_.optional_text_view(column), out);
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

RowReader& RowReader::optional_f32(std::string_view column, std::optional<float>& out) {
  if (error_) return *this;
  auto index = row_.column_index(column);
  // A missing column fails this test and falls through to optional_real, which records the error.
  // Large integers must not go through double, which could round them twice.
  if (index && row_.column_type(*index) == SQLITE_INTEGER) {
    std::optional<int64_t> value;
    optional_integer(column, value);
    // The INTEGER class rules out NULL, so without an error the value is present.
    if (!error_) out = static_cast<float>(*value);
    return *this;
  }
  std::optional<double> value;
  optional_real(column, value);
  // NULL clears out; an error leaves it unchanged.
  if (!error_) out = value ? std::optional<float>(records::json::narrow_to_f32(*value)) : std::nullopt;
  return *this;
}

RowReader& RowReader::boolean(std::string_view column, bool& out) {
  return error_ ? *this : take(row_.boolean(column), out);
}

}  // namespace core::records
