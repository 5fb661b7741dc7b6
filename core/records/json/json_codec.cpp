/*
 * Turns JSON numbers, strings, booleans and string pairs into C++ values, either from a JsonReader
 * over text or from an already parsed JsonValue. The two routes share their expected-type wording,
 * but the errors of the text route carry a position and those of the tree route do not. Failures
 * come back as JsonResult errors, and the first one ends the read. Float conversions from both
 * routes meet in number_to, while the integer routines check range and kind themselves. Nothing is
 * kept between calls; on the text route the only state that moves is the reader.
 */
#include "core/records/json/json_codec.h"

#include <cfloat>
#include <cmath>

namespace core::records::json {
namespace {

constexpr std::string_view kPair = "a tuple of size 2";
constexpr std::string_view kFewerElements = "fewer elements in array";

}  // namespace

float narrow_to_f32(double value) {
  // The range test comes before the cast because converting a double outside float's range is
  // undefined in C++. NaN and the infinities skip the test and keep their meaning through the
  // cast.
  if (!std::isfinite(value) || std::fabs(value) <= FLT_MAX) return static_cast<float>(value);
  // Beyond FLT_MAX: values below the midpoint to 2^128 still round to FLT_MAX.
  constexpr double kOverflow = 0x1.ffffffp127;  // 2^128 - 2^103
  // 3.40282356e38 lies above FLT_MAX but below the midpoint, so it gives FLT_MAX; 1e39 gives
  // infinity. The comparison is strict, so the midpoint itself becomes infinite, as
  // round-half-to-even would have it.
  float magnitude = std::fabs(value) < kOverflow ? FLT_MAX : INFINITY;
  return value < 0 ? -magnitude : magnitude;
}

JsonResult<uint64_t> read_unsigned(JsonReader& r, uint64_t max, std::string_view expected) {
  auto num = r.read_number(expected);
  if (!num) return json_fail(std::move(num.error()));
  if (num->kind == JsonNumber::Kind::Float)
    return json_fail(r.positioned(json_invalid_type(num->describe(), expected)));
  // An Int is refused without looking at its value, so a non-negative number has to arrive as UInt
  // to be accepted. With max 255, 256 is an invalid value, while 2.5 has already failed above as
  // an invalid type.
  if (num->kind == JsonNumber::Kind::Int || num->u > max) {
    return json_fail(r.positioned(json_invalid_value(num->describe(), expected)));
  }
  return num->u;
}

JsonResult<uint64_t> unsigned_from_value(const JsonValue& v, uint64_t max, std::string_view expected) {
  if (v.type() == JsonValue::Type::UInt && v.as_uint() <= max) return v.as_uint();
  // An UInt that gets here is larger than max, since the line above returned the ones that fit.
  // Both integer kinds count as a bad value, everything else as a bad type.
  if (v.type() == JsonValue::Type::UInt || v.type() == JsonValue::Type::Int) {
    return json_fail(json_invalid_value(describe_json_value(v), expected));
  }
  return json_fail(json_invalid_type(describe_json_value(v), expected));
}

JsonResult<int64_t> read_signed(JsonReader& r, std::string_view expected) {
  auto num = r.read_number(expected);
  if (!num) return json_fail(std::move(num.error()));
  switch (num->kind) {
    case JsonNumber::Kind::Int:
      return num->i;
    case JsonNumber::Kind::UInt:
      // The bound is checked before the cast: 9223372036854775807 passes, and 9223372036854775808
      // is an error instead of turning negative.
      if (num->u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(num->u);
      return json_fail(r.positioned(json_invalid_value(num->describe(), expected)));
    // Leaves the switch for the type mismatch below, so even a float with a whole value is not
    // taken as an integer.
    case JsonNumber::Kind::Float:
      break;
  }
  return json_fail(r.positioned(json_invalid_type(num->describe(), expected)));
}

JsonResult<int64_t> signed_from_value(const JsonValue& v, std::string_view expected) {
  if (v.type() == JsonValue::Type::Int) return v.as_int();
  if (v.type() == JsonValue::Type::UInt) {
    if (v.as_uint() <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(v.as_uint());
    return json_fail(json_invalid_value(describe_json_value(v), expected));
  }
  return json_fail(json_invalid_type(describe_json_value(v), expected));
}

namespace {

// A number of the text or the tree, as a float type F: integers converted
// straight to F, floats by to_float.
template <typename F, typename ToFloat>
F number_to(const JsonNumber& num, ToFloat to_float) {
  switch (num.kind) {
    case JsonNumber::Kind::UInt:
      return static_cast<F>(num.u);
    case JsonNumber::Kind::Int:
      return static_cast<F>(num.i);
    case JsonNumber::Kind::Float:
      break;
  }
  return to_float(num.f);
}

template <typename F, typename ToFloat>
JsonResult<F> read_float(JsonReader& r, std::string_view expected, ToFloat to_float) {
  // There is no range check after this: a number too large for F is settled by the conversion, not
  // reported as an error.
  auto num = r.read_number(expected);
  if (!num) return json_fail(std::move(num.error()));
  return number_to<F>(*num, to_float);
}

template <typename F, typename ToFloat>
JsonResult<F> float_from_value(const JsonValue& v, std::string_view expected, ToFloat to_float) {
  // The tree value is repacked as a JsonNumber so that number_to serves both routes. Only the
  // member matching kind is filled, and number_to reads no other.
  JsonNumber num;
  switch (v.type()) {
    case JsonValue::Type::UInt:
      num.kind = JsonNumber::Kind::UInt;
      num.u = v.as_uint();
      break;
    case JsonValue::Type::Int:
      num.kind = JsonNumber::Kind::Int;
      num.i = v.as_int();
      break;
    case JsonValue::Type::Float:
      num.kind = JsonNumber::Kind::Float;
      num.f = v.as_float();
      break;
    default:
      return json_fail(json_invalid_type(describe_json_value(v), expected));
  }
  return number_to<F>(num, to_float);
}

// The identity conversion, which lets doubles go through the same templates as floats without
// being narrowed.
double keep_f64(double value) { return value; }

}  // namespace

JsonResult<double> read_f64(JsonReader& r) { return read_float<double>(r, "f64", keep_f64); }
JsonResult<double> f64_from_value(const JsonValue& v) { return float_from_value<double>(v, "f64", keep_f64); }
JsonResult<float> read_f32(JsonReader& r) { return read_float<float>(r, "f32", narrow_to_f32); }
JsonResult<float> f32_from_value(const JsonValue& v) { return float_from_value<float>(v, "f32", narrow_to_f32); }

JsonResult<std::string> JsonCodec<std::string>::from_value(const JsonValue& v) {
  if (v.is_string()) return v.as_string();
  return json_fail(json_invalid_type(describe_json_value(v), "a string"));
}

JsonResult<bool> JsonCodec<bool>::from_value(const JsonValue& v) {
  if (v.is_bool()) return v.as_bool();
  return json_fail(json_invalid_type(describe_json_value(v), "a boolean"));
}

void JsonCodec<StringPair>::write(JsonWriter& w, const StringPair& v) {
  w.begin_array();
  w.string(v.first);
  w.string(v.second);
  w.end_array();
}

JsonValue JsonCodec<StringPair>::to_value(const StringPair& v) {
  return JsonValue(JsonValue::Array{JsonValue(v.first), JsonValue(v.second)});
}

JsonResult<StringPair> JsonCodec<StringPair>::read(JsonReader& r) {
  // Peeking leaves the value unread, so an empty input and a value that is not an array each get
  // their own error before read_array starts.
  auto p = r.peek_ws();
  if (!p) return json_fail(r.peek_error(json_syntax::kEofValue));
  if (*p != '[') return json_fail(r.invalid_type_here(kPair));
  // The lambda stops after two elements without looking for the closing bracket. A third element
  // therefore surfaces outside it, as trailing characters.
  return r.read_array<StringPair>([&]() -> JsonResult<StringPair> {
    StringPair pair;
    bool first = true;
    std::string* slots[] = {&pair.first, &pair.second};
    for (size_t i = 0; i < 2; ++i) {
      auto more = r.next_element(first);
      if (!more) return json_fail(std::move(more.error()));
      // Here i is the number of elements already read, so ["k"] reports length 1 and [] length 0.
      if (!*more) return json_fail(json_invalid_length(i, kPair));
      auto text = r.read_string("a string");
      if (!text) return json_fail(std::move(text.error()));
      *slots[i] = std::move(*text);
    }
    return pair;
  });
}

JsonResult<StringPair> JsonCodec<StringPair>::from_value(const JsonValue& v) {
  if (!v.is_array()) return json_fail(json_invalid_type(describe_json_value(v), kPair));
  const auto& items = v.as_array();
  StringPair pair;
  std::string* slots[] = {&pair.first, &pair.second};
  for (size_t i = 0; i < 2; ++i) {
    // Length is tested inside the loop, so a bad element is reported ahead of a short array: [1]
    // fails on the type of 1, not on its length.
    if (i >= items.size()) return json_fail(json_invalid_length(i, kPair));
    auto text = JsonCodec<std::string>::from_value(items[i]);
    if (!text) return json_fail(std::move(text.error()));
    *slots[i] = std::move(*text);
  }
  // Surplus elements are looked at last: ["k","v","w"] gives length 3, but ["k",1,"w"] has already
  // failed on the 1.
  if (items.size() > 2) return json_fail(json_invalid_length(items.size(), kFewerElements));
  return pair;
}

JsonValue string_to_json_value(const std::string& text) { return JsonValue(text); }

// An absent text becomes null, whereas a present but empty text stays a string.
JsonValue optional_string_to_json_value(const std::optional<std::string>& text) {
  return text ? JsonValue(*text) : JsonValue();
}

JsonResult<std::vector<std::string>> string_list_from_json_array(JsonReader& r) {
  return JsonCodec<std::vector<std::string>>::read(r);
}

JsonResult<std::vector<std::string>> string_list_from_json_array(const JsonValue& v) {
  return JsonCodec<std::vector<std::string>>::from_value(v);
}

JsonResult<std::vector<StringPair>> string_pair_list_from_json_array(JsonReader& r) {
  return JsonCodec<std::vector<StringPair>>::read(r);
}

JsonResult<std::vector<StringPair>> string_pair_list_from_json_array(const JsonValue& v) {
  return JsonCodec<std::vector<StringPair>>::from_value(v);
}

}  // namespace core::records::json
