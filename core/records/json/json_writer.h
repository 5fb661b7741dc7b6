#pragma once
// JsonWriter: appends JSON text to a string in one of two renderings.
//   Pretty:  members on lines of their own, two spaces of indentation per
//            level, ": " after keys, "{}" and "[]" for empty containers, no
//            line break after the outermost value.
//   Compact: no whitespace outside texts.
// Numbers and texts follow the program's stored/printed JSON format (see
// format_json_f64, format_json_f32 and append_json_string): do not change.
//
// The writer cannot fail. The caller keeps calls balanced (every begin_* has
// its end_*, every object member starts with key()).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core::records::json {

class JsonValue;

enum class JsonStyle { Pretty, Compact };

class JsonWriter {
 public:
  explicit JsonWriter(JsonStyle style = JsonStyle::Compact) : style_(style) {}

  JsonStyle style() const { return style_; }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void uint(uint64_t value);
  void int64(int64_t value);
  // Floats by the 64-bit or the 32-bit rule; null when not finite.
  void f64(double value);
  void f32(float value);
  void string(std::string_view text);
  // A value tree, its object members in the tree's (sorted) order.
  void value(const JsonValue& tree);

  const std::string& output() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent(size_t level);

  JsonStyle style_;
  std::string out_;
  std::vector<bool> has_members_;  // one entry per open container
  bool after_key_ = false;
};

// The shortest digits that read back as the same 64-bit (32-bit) value, in
// plain notation for decimal exponents -5..15 (-6..12), else "d.ddde+E";
// "0.0" for zero, a leading "-" for negative values (negative zero included),
// "null" for NaN and infinities.
std::string format_json_f64(double value);
std::string format_json_f32(float value);

// Appends the text as a JSON string: quotes, backslashes and U+0000..U+001F
// escaped (\b \t \n \f \r, else \u00xx with lower-case hex), everything else
// unchanged.
void append_json_string(std::string& out, std::string_view text);

// A whole value tree as JSON text.
std::string to_json_text(const JsonValue& tree, JsonStyle style);

}  // namespace core::records::json
