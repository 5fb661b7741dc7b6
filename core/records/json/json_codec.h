#pragma once
// JsonCodec<T>: how one kind of field value is written and read. Every codec
// has the same four static operations:
//   write(JsonWriter&, const T&)             JSON text, pretty or compact
//   to_value(const T&) -> JsonValue          value tree
//   read(JsonReader&) -> JsonResult<T>       from JSON text (pull reader)
//   from_value(const JsonValue&) -> JsonResult<T>
// Codecs exist here for texts, booleans, u8/u32/u64/i64 integers, f32/f64
// floats, any JSON value, optional X, list of X and text pairs; enum_json.h
// adds the enumerations and record_json.h the records. Codecs that differ
// only in their expecting text (UsizeCodec) are picked per field.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/json/json_error.h"
#include "core/records/json/json_reader.h"
#include "core/records/json/json_value.h"
#include "core/records/json/json_writer.h"

namespace core::records::json {

template <typename T>
struct JsonCodec;

// The nearest 32-bit float; values beyond the 32-bit range become infinite.
float narrow_to_f32(double value);

// Integer readers shared by the integer codecs: an integer number within
// [0, max] (unsigned) or the signed 64-bit range; a float is a type mismatch,
// an integer out of range an invalid value.
[[nodiscard]] JsonResult<uint64_t> read_unsigned(JsonReader& r, uint64_t max, std::string_view expected);
[[nodiscard]] JsonResult<uint64_t> unsigned_from_value(const JsonValue& v, uint64_t max, std::string_view expected);
[[nodiscard]] JsonResult<int64_t> read_signed(JsonReader& r, std::string_view expected);
[[nodiscard]] JsonResult<int64_t> signed_from_value(const JsonValue& v, std::string_view expected);
// Any number, as a 64-bit float ("f64" in messages).
[[nodiscard]] JsonResult<double> read_f64(JsonReader& r);
[[nodiscard]] JsonResult<double> f64_from_value(const JsonValue& v);
// Any number, as the nearest 32-bit float ("f32" in messages): an integer
// converts straight to 32 bits (a detour through 64 bits could round twice),
// a float is narrowed by narrow_to_f32.
[[nodiscard]] JsonResult<float> read_f32(JsonReader& r);
[[nodiscard]] JsonResult<float> f32_from_value(const JsonValue& v);

template <>
struct JsonCodec<std::string> {
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
  static JsonValue to_value(const std::string& v) { return JsonValue(v); }
  static JsonResult<std::string> read(JsonReader& r) { return r.read_string("a string"); }
  static JsonResult<std::string> from_value(const JsonValue& v);
};

template <>
struct JsonCodec<bool> {
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
  static JsonValue to_value(bool v) { return JsonValue(v); }
  static JsonResult<bool> read(JsonReader& r) { return r.read_bool("a boolean"); }
  static JsonResult<bool> from_value(const JsonValue& v);
};

// Unsigned integers; Name::kExpected is the type's name in messages.
template <typename T, typename Name>
struct UnsignedCodec {
  static void write(JsonWriter& w, T v) { w.uint(v); }
  static JsonValue to_value(T v) { return JsonValue(static_cast<uint64_t>(v)); }
  static JsonResult<T> read(JsonReader& r) {
    return read_unsigned(r, std::numeric_limits<T>::max(), Name::kExpected).map([](uint64_t u) {
      return static_cast<T>(u);
    });
  }
  static JsonResult<T> from_value(const JsonValue& v) {
    return unsigned_from_value(v, std::numeric_limits<T>::max(), Name::kExpected).map([](uint64_t u) {
      return static_cast<T>(u);
    });
  }
};

struct U8Name {
  static constexpr std::string_view kExpected = "u8";
};
struct U32Name {
  static constexpr std::string_view kExpected = "u32";
};
struct U64Name {
  static constexpr std::string_view kExpected = "u64";
};
struct UsizeName {
  static constexpr std::string_view kExpected = "usize";
};

template <>
struct JsonCodec<uint8_t> : UnsignedCodec<uint8_t, U8Name> {};
template <>
struct JsonCodec<uint32_t> : UnsignedCodec<uint32_t, U32Name> {};
template <>
struct JsonCodec<uint64_t> : UnsignedCodec<uint64_t, U64Name> {};
// Counts whose messages name "usize" (stored as 64-bit).
using UsizeCodec = UnsignedCodec<uint64_t, UsizeName>;

template <>
struct JsonCodec<int64_t> {
  static void write(JsonWriter& w, int64_t v) { w.int64(v); }
  static JsonValue to_value(int64_t v) { return JsonValue(v); }
  static JsonResult<int64_t> read(JsonReader& r) { return read_signed(r, "i64"); }
  static JsonResult<int64_t> from_value(const JsonValue& v) { return signed_from_value(v, "i64"); }
};

template <>
struct JsonCodec<double> {
  static void write(JsonWriter& w, double v) { w.f64(v); }
  static JsonValue to_value(double v) { return JsonValue(v); }
  static JsonResult<double> read(JsonReader& r) { return read_f64(r); }
  static JsonResult<double> from_value(const JsonValue& v) { return f64_from_value(v); }
};

// 32-bit floats: written with their own shortest digits, widened to 64 bits
// in a value tree (so 0.9 shows as 0.8999999761581421 there).
template <>
struct JsonCodec<float> {
  static void write(JsonWriter& w, float v) { w.f32(v); }
  static JsonValue to_value(float v) { return JsonValue(static_cast<double>(v)); }
  static JsonResult<float> read(JsonReader& r) { return read_f32(r); }
  static JsonResult<float> from_value(const JsonValue& v) { return f32_from_value(v); }
};

// Any JSON value, null included.
template <>
struct JsonCodec<JsonValue> {
  static void write(JsonWriter& w, const JsonValue& v) { w.value(v); }
  static JsonValue to_value(const JsonValue& v) { return v; }
  static JsonResult<JsonValue> read(JsonReader& r) { return r.read_value(); }
  static JsonResult<JsonValue> from_value(const JsonValue& v) { return v; }
};

// Optional X: null when absent; null reads as absent.
template <typename Inner>
struct OptionalCodec {
  using T = std::optional<std::decay_t<decltype(*Inner::from_value(JsonValue()))>>;
  static void write(JsonWriter& w, const T& v) {
    if (v) {
      Inner::write(w, *v);
    } else {
      w.null();
    }
  }
  static JsonValue to_value(const T& v) { return v ? Inner::to_value(*v) : JsonValue(); }
  static JsonResult<T> read(JsonReader& r) {
    auto is_null = r.read_null();
    if (!is_null) return json_fail(std::move(is_null.error()));
    if (*is_null) return T();
    return Inner::read(r).map([](auto&& v) { return T(std::move(v)); });
  }
  static JsonResult<T> from_value(const JsonValue& v) {
    if (v.is_null()) return T();
    return Inner::from_value(v).map([](auto&& x) { return T(std::move(x)); });
  }
};

template <typename T>
struct JsonCodec<std::optional<T>> : OptionalCodec<JsonCodec<T>> {};

// List of X: an array of X in list order; the first failing element ends the read.
template <typename Inner>
struct ListCodec {
  using Element = std::decay_t<decltype(*Inner::from_value(JsonValue()))>;
  using T = std::vector<Element>;
  static void write(JsonWriter& w, const T& v) {
    w.begin_array();
    for (const auto& element : v) Inner::write(w, element);
    w.end_array();
  }
  static JsonValue to_value(const T& v) {
    JsonValue::Array items;
    items.reserve(v.size());
    for (const auto& element : v) items.push_back(Inner::to_value(element));
    return JsonValue(std::move(items));
  }
  static JsonResult<T> read(JsonReader& r) {
    auto p = r.peek_ws();
    if (!p) return json_fail(r.peek_error(json_syntax::kEofValue));
    if (*p != '[') return json_fail(r.invalid_type_here("a sequence"));
    return r.read_array<T>([&]() -> JsonResult<T> {
      T out;
      bool first = true;
      while (true) {
        auto more = r.next_element(first);
        if (!more) return json_fail(std::move(more.error()));
        if (!*more) return out;
        auto element = Inner::read(r);
        if (!element) return json_fail(std::move(element.error()));
        out.push_back(std::move(*element));
      }
    });
  }
  static JsonResult<T> from_value(const JsonValue& v) {
    if (!v.is_array()) return json_fail(json_invalid_type(describe_json_value(v), "a sequence"));
    T out;
    out.reserve(v.as_array().size());
    for (const auto& item : v.as_array()) {
      auto element = Inner::from_value(item);
      if (!element) return json_fail(std::move(element.error()));
      out.push_back(std::move(*element));
    }
    return out;
  }
};

template <typename T>
struct JsonCodec<std::vector<T>> : ListCodec<JsonCodec<T>> {};

// A text pair: a two-element array [key, value] of strings.
using StringPair = std::pair<std::string, std::string>;

template <>
struct JsonCodec<StringPair> {
  static void write(JsonWriter& w, const StringPair& v);
  static JsonValue to_value(const StringPair& v);
  static JsonResult<StringPair> read(JsonReader& r);
  static JsonResult<StringPair> from_value(const JsonValue& v);
};

// Generic entry points over the codecs.
template <typename T>
void write_json(JsonWriter& w, const T& value) {
  JsonCodec<T>::write(w, value);
}

template <typename T>
std::string to_json_string(const T& value, JsonStyle style) {
  JsonWriter w(style);
  JsonCodec<T>::write(w, value);
  return w.take();
}

template <typename T>
JsonValue to_json_value(const T& value) {
  return JsonCodec<T>::to_value(value);
}

// Reads a whole text holding exactly one T (whitespace around it allowed).
template <typename T>
[[nodiscard]] JsonResult<T> read_json_text(std::string_view text) {
  JsonReader r(text);
  auto value = JsonCodec<T>::read(r);
  if (!value) return value;
  if (auto end = r.finish(); !end) return json_fail(std::move(end.error()));
  return value;
}

template <typename T>
[[nodiscard]] JsonResult<T> from_json_value(const JsonValue& value) {
  return JsonCodec<T>::from_value(value);
}

// Shared routines of the records.
JsonValue string_to_json_value(const std::string& text);
JsonValue optional_string_to_json_value(const std::optional<std::string>& text);
// Every element must be a string.
[[nodiscard]] JsonResult<std::vector<std::string>> string_list_from_json_array(JsonReader& r);
[[nodiscard]] JsonResult<std::vector<std::string>> string_list_from_json_array(const JsonValue& v);
// Every element must be an array of exactly two strings.
[[nodiscard]] JsonResult<std::vector<StringPair>> string_pair_list_from_json_array(JsonReader& r);
[[nodiscard]] JsonResult<std::vector<StringPair>> string_pair_list_from_json_array(const JsonValue& v);

}  // namespace core::records::json
