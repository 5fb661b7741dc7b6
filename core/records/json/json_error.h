#pragma once
// JsonError: the error of a failed JSON read. It carries the message and,
// when it came from JSON text, the 1-based line and the byte column (counted
// from 1 within the line) where reading stopped; errors from a value tree
// carry no position. The message texts below are part of the program's
// output: do not rename.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "core/base/wiki_error.h"

namespace core::records::json {

class JsonValue;

struct JsonError {
  std::string message;
  size_t line = 0;  // 0: no position
  size_t column = 0;

  bool has_position() const { return line != 0; }
  // The message, followed by " at line {line} column {column}" when positioned.
  std::string to_string() const;
  bool operator==(const JsonError&) const = default;
};

template <typename T>
using JsonResult = tl::expected<T, JsonError>;

inline tl::unexpected<JsonError> json_fail(JsonError e) { return tl::unexpected<JsonError>(std::move(e)); }

// A JSON error met by the core: Other with "json: " and the error's text.
base::WikiError to_wiki_error(const JsonError& e);

// Syntax messages of the text reader.
namespace json_syntax {
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedDoubleQuote = "expected `\"`";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace json_syntax

// Content errors, without position (the text reader adds it).
JsonError json_invalid_type(std::string_view unexpected, std::string_view expected);
JsonError json_invalid_value(std::string_view unexpected, std::string_view expected);
JsonError json_invalid_length(size_t length, std::string_view expected);
JsonError json_missing_field(std::string_view field);
JsonError json_duplicate_field(std::string_view field);
// "unknown variant `{name}`, expected {list}", the list as "`a` or `b`" or "one of `a`, `b`, `c`".
JsonError json_unknown_variant(std::string_view name, std::span<const std::string_view> variants);

// Descriptions of an offending value in the invalid-type and invalid-value messages.
std::string describe_json_unsigned(uint64_t value);       // integer `5`
std::string describe_json_signed(int64_t value);          // integer `-1`
std::string describe_json_float(double value);            // floating point `1.5`
std::string describe_json_string(std::string_view text);  // string "a\"b"
std::string describe_json_bool(bool value);               // boolean `true`
// null, boolean, integer, floating point, string, "sequence" or "map" for a tree value.
std::string describe_json_value(const JsonValue& value);

}  // namespace core::records::json
