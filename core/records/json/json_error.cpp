/*
 * Builds the texts of JSON errors and turns an error into the program-wide WikiError. The json_*
 * builders return a message without a position, which a reader adds later through
 * JsonReader::positioned, while an error from a value tree stays without one. The describe_json_*
 * functions supply the "unexpected" half of the invalid-type and invalid-value messages. Nothing
 * here keeps state, so the calls need no order.
 */
#include "core/records/json/json_error.h"

#include <fmt/format.h>

#include "core/records/json/json_value.h"
#include "core/records/json/json_writer.h"

namespace core::records::json {

std::string JsonError::to_string() const {
  if (!has_position()) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

base::WikiError to_wiki_error(const JsonError& e) { return base::WikiError::json(e.to_string()); }

JsonError json_invalid_type(std::string_view unexpected, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", unexpected, expected)};
}

JsonError json_invalid_value(std::string_view unexpected, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", unexpected, expected)};
}

JsonError json_invalid_length(size_t length, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", length, expected)};
}

JsonError json_missing_field(std::string_view field) { return {fmt::format("missing field `{}`", field)}; }

JsonError json_duplicate_field(std::string_view field) { return {fmt::format("duplicate field `{}`", field)}; }

JsonError json_unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string expected;
  if (variants.size() == 1) {
    expected = fmt::format("`{}`", variants[0]);
  } else if (variants.size() == 2) {
    expected = fmt::format("`{}` or `{}`", variants[0], variants[1]);
  } else {
    expected = "one of ";
    for (size_t i = 0; i < variants.size(); ++i) {
      if (i) expected += ", ";
      expected += fmt::format("`{}`", variants[i]);
    }
  }
  return {fmt::format("unknown variant `{}`, expected {}", name, expected)};
}

std::string describe_json_unsigned(uint64_t value) { return fmt::format("integer `{}`", value); }
std::string describe_json_signed(int64_t value) { return fmt::format("integer `{}`", value); }
std::string describe_json_float(double value) { return fmt::format("floating point `{}`", format_json_f64(value)); }
std::string describe_json_string(std::string_view text) { return "string " + base::debug_quote(std::string(text)); }
std::string describe_json_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

// Scalars go through the same helpers that the text reader uses, so a wrong value is worded alike
// whether it came from text or from a tree. Arrays and objects are named by kind, without their
// contents.
std::string describe_json_value(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Null:
      return "null";
    case JsonValue::Type::Bool:
      return describe_json_bool(value.as_bool());
    case JsonValue::Type::UInt:
      return describe_json_unsigned(value.as_uint());
    case JsonValue::Type::Int:
      return describe_json_signed(value.as_int());
    case JsonValue::Type::Float:
      return describe_json_float(value.as_float());
    case JsonValue::Type::String:
      return describe_json_string(value.as_string());
    case JsonValue::Type::Array:
      return "sequence";
    case JsonValue::Type::Object:
      return "map";
  }
  // Each case above returns, so this is reached only if type() yields something outside the listed
  // enumerators.
  return "null";
}

}  // namespace core::records::json
