#pragma once
// JsonValue: the in-memory JSON value tree. Objects keep their members sorted
// by the keys' UTF-8 bytes (std::map<std::string> compares as unsigned char);
// inserting an existing key replaces its value in place. Numbers keep three
// kinds: unsigned 64-bit, negative signed 64-bit and finite 64-bit float
// (1 and 1.0 are different values). A tree is a plain, copyable value.
//
// Precondition for deep trees: the JSON text reader caps nesting at 127
// levels; code that builds trees from other input must cap depth itself.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core::records::json {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue>;
  enum class Type { Null, Bool, UInt, Int, Float, String, Array, Object };

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : v_(b) {}
  JsonValue(uint64_t u) : v_(u) {}
  JsonValue(uint32_t u) : v_(static_cast<uint64_t>(u)) {}
  // A non-negative signed value is stored as unsigned, a negative one as signed.
  JsonValue(int64_t i) {
    if (i >= 0) {
      v_ = static_cast<uint64_t>(i);
    } else {
      v_ = i;
    }
  }
  JsonValue(int i) : JsonValue(static_cast<int64_t>(i)) {}
  // A non-finite double becomes null.
  JsonValue(double d);
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(Array a) : v_(std::move(a)) {}
  JsonValue(Object o) : v_(std::move(o)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::UInt || type() == Type::Int || type() == Type::Float; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  // Accessors; precondition: the matching type.
  bool as_bool() const { return std::get<bool>(v_); }
  uint64_t as_uint() const { return std::get<uint64_t>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Object member lookup; nullptr when this is not an object or the key is absent.
  const JsonValue* find(const std::string& key) const;
  // Inserts or replaces a member; precondition: this is an object (a null value becomes an empty object first).
  JsonValue& set(std::string key, JsonValue value);
  // Appends to an array; precondition: this is an array (a null value becomes an empty array first).
  void push_back(JsonValue value);
  // JSON-pointer lookup ("/choices/0/message/content"); nullptr when absent.
  const JsonValue* pointer(std::string_view path) const;

  static JsonValue object() { return JsonValue(Object{}); }
  static JsonValue array() { return JsonValue(Array{}); }

  bool operator==(const JsonValue&) const = default;

 private:
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> v_;
};

}  // namespace core::records::json
