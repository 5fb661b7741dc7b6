#pragma once
// JsonReader: a pull reader over JSON text. Record readers take values from it
// one by one, in document order, so that the first fault in the text is the
// one reported, duplicate keys are seen and unknown members can be skipped
// (they must still be well-formed). parse_json() builds a value tree.
//
// Positions: an error points at the offending byte (peek_error) or just after
// the last byte consumed (error); content errors raised by a record reader
// (missing field, invalid length, ...) are stamped after the container's
// closing bracket when it follows at once. Line from 1, byte column from 1;
// end of input on an empty text is column 0.
//
// Nesting: at most kMaxDepth arrays/objects deep; the next opening bracket
// fails with "recursion limit exceeded". Whitespace is space, tab, LF and CR.
//
// The reader views the text; the text must outlive it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/records/json/json_error.h"
#include "core/records/json/json_value.h"

namespace core::records::json {

// A number token: an unsigned integer, a negative signed integer, or a float
// (any token with a fraction or exponent, "-0", and integers out of range).
struct JsonNumber {
  enum class Kind { UInt, Int, Float };
  Kind kind = Kind::UInt;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  std::string describe() const;
  JsonValue to_value() const;
};

class JsonReader {
 public:
  static constexpr int kMaxDepth = 127;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips whitespace; the next byte, or none at the end of the text.
  std::optional<char> peek_ws();
  void eat() { ++pos_; }
  size_t offset() const { return pos_; }

  // Errors at the place just after the consumed bytes / at the next byte.
  JsonError error(std::string_view message) const;
  JsonError peek_error(std::string_view message) const;
  // Stamps the position just after the consumed bytes on an error that has none.
  JsonError positioned(JsonError e) const;

  // Typed reads of the next value. A value of another JSON type fails with
  // "invalid type: {}, expected {expected}" (scalars are consumed first, so
  // the position follows them).
  [[nodiscard]] JsonResult<std::string> read_string(std::string_view expected);
  [[nodiscard]] JsonResult<bool> read_bool(std::string_view expected);
  [[nodiscard]] JsonResult<JsonNumber> read_number(std::string_view expected);
  // Consumes the literal null and returns true; returns false (consuming only
  // whitespace) when another value follows.
  [[nodiscard]] JsonResult<bool> read_null();
  // Any value, as a tree (duplicate keys: the later member replaces the earlier).
  [[nodiscard]] JsonResult<JsonValue> read_value();
  // Any well-formed value, discarded.
  [[nodiscard]] JsonResult<void> skip_value();
  // The invalid-type error for the next value: scalars are consumed and
  // described; arrays and objects are not consumed.
  JsonError invalid_type_here(std::string_view expected);

  // Containers. Precondition: peek_ws() returned '[' (read_array) or '{'
  // (read_object). Opens the container (nesting limit), runs body, then
  // expects the closing bracket; a body error without position is stamped
  // after that attempt. body returns JsonResult<T>.
  template <typename T, typename Body>
  [[nodiscard]] JsonResult<T> read_array(Body&& body);
  template <typename T, typename Body>
  [[nodiscard]] JsonResult<T> read_object(Body&& body);
  // Inside an array: true when an element follows (its first byte not yet
  // consumed), false at the closing bracket (not consumed).
  [[nodiscard]] JsonResult<bool> next_element(bool& first);
  // Inside an object: the next key, or none at the closing bracket.
  [[nodiscard]] JsonResult<std::optional<std::string>> next_key(bool& first);
  // The ':' after a key.
  [[nodiscard]] JsonResult<void> object_colon();
  // Opening and closing a container by hand (enumeration objects).
  [[nodiscard]] JsonResult<void> enter();
  void leave() { --depth_; }

  // After the value: only whitespace may follow ("trailing characters").
  [[nodiscard]] JsonResult<void> finish();

  // Parses a string whose opening quote has been consumed.
  [[nodiscard]] JsonResult<std::string> parse_string();
  // Parses the rest of a literal ("ull" after 'n').
  [[nodiscard]] JsonResult<void> parse_ident(std::string_view rest);

 private:
  JsonError at(size_t index, std::string_view message) const;
  [[nodiscard]] JsonResult<JsonNumber> parse_number();
  [[nodiscard]] JsonResult<void> parse_escape(std::string& out);
  [[nodiscard]] JsonResult<uint16_t> parse_hex4();
  [[nodiscard]] JsonResult<void> end_seq();
  [[nodiscard]] JsonResult<void> end_map();
  // read_array (close = end_seq) and read_object (close = end_map).
  template <typename T, typename Body>
  [[nodiscard]] JsonResult<T> read_container(Body&& body, JsonResult<void> (JsonReader::*close)());
  // read_value (out != nullptr) and skip_value (out == nullptr).
  [[nodiscard]] JsonResult<void> parse_any(JsonValue* out);

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// Parses a whole text holding exactly one JSON value (whitespace around it allowed).
[[nodiscard]] JsonResult<JsonValue> parse_json(std::string_view text);

template <typename T, typename Body>
JsonResult<T> JsonReader::read_container(Body&& body, JsonResult<void> (JsonReader::*close)()) {
  if (auto opened = enter(); !opened) return json_fail(std::move(opened.error()));
  JsonResult<T> ret = body();
  leave();
  JsonResult<void> end = (this->*close)();
  if (!ret) return json_fail(positioned(std::move(ret.error())));
  if (!end) return json_fail(std::move(end.error()));
  return ret;
}

template <typename T, typename Body>
JsonResult<T> JsonReader::read_array(Body&& body) {
  return read_container<T>(std::forward<Body>(body), &JsonReader::end_seq);
}

template <typename T, typename Body>
JsonResult<T> JsonReader::read_object(Body&& body) {
  return read_container<T>(std::forward<Body>(body), &JsonReader::end_map);
}

}  // namespace core::records::json
