/*
 * Turns values into JSON text, either through streaming writer calls or from a whole tree walked
 * recursively. The stack has_members_ holds one flag per open container, which decides commas and,
 * by its depth, indentation. A key writes the separator for its member and sets after_key_, so the
 * value that follows adds none. Floats take their shortest digits from std::to_chars and are then
 * laid out again in plain or exponent form.
 */
#include "core/records/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/records/json/json_value.h"

namespace core::records::json {
namespace {

// Lays out the output of to_chars(scientific): "d[.ddd]e[+-]XX".
std::string layout_float(std::string_view sci, int plain_min, int plain_max) {
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // The digits and the exponent are split so that the point can be placed anew: 12.5 arrives as
  // "1.25e+01" and becomes digits "125" with exponent 1.
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  // Tested after the sign has been written, so negative zero comes out as "-0.0".
  if (digits == "0") return out + "0.0";
  const int n = static_cast<int>(digits.size());
  if (exponent >= plain_min && exponent <= plain_max) {
    // All digits lie left of the point. For 250.0 the digits are "25" and the exponent is 2, so
    // one zero is added, then ".0" to keep the text recognizable as a float.
    if (exponent >= n - 1) {
      out += digits;
      out.append(static_cast<size_t>(exponent - (n - 1)), '0');
      out += ".0";
    } else if (exponent < 0) {
      // For 0.0123 the digits are "123" and the exponent is -2, which puts one zero between the
      // point and the digits.
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      out.append(digits, 0, static_cast<size_t>(exponent + 1));
      out += '.';
      out.append(digits, static_cast<size_t>(exponent + 1));
    }
    return out;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  // Printing the exponent as an integer drops the zero padding of to_chars: "1e-06" becomes
  // "1e-6".
  out += std::to_string(std::abs(exponent));
  return out;
}

template <typename F>
std::string format_float(F value, int plain_min, int plain_max) {
  if (!std::isfinite(value)) return "null";
  // The shortest scientific form of a double takes at most 24 characters, so the conversion cannot
  // run out of room and res.ec needs no check.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return layout_float(std::string_view(buf, static_cast<size_t>(res.ptr - buf)), plain_min, plain_max);
}

}  // namespace

std::string format_json_f64(double value) { return format_float(value, -5, 15); }
// Must stay a float up to to_chars: 0.9f gives "0.9" here, but "0.8999999761581421" once widened
// to double.
std::string format_json_f32(float value) { return format_float(value, -6, 12); }

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending run of unescaped bytes
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative where char is signed,
    // and would be escaped as control characters.
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  // When the last byte was escaped, run equals text.size() and this appends nothing.
  out.append(text, run);
  out += '"';
}

void JsonWriter::newline_indent(size_t level) {
  out_ += '\n';
  out_.append(level * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // The outermost value has no container, hence no separator and no line of its own.
  if (has_members_.empty()) return;
  // An array element: separator and, when pretty, its own line.
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  if (style_ == JsonStyle::Pretty) newline_indent(has_members_.size());
}

void JsonWriter::key(std::string_view name) {
  // Needs an open object, because back() on an empty stack is undefined.
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  if (style_ == JsonStyle::Pretty) newline_indent(has_members_.size());
  append_json_string(out_, name);
  out_ += style_ == JsonStyle::Pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  // Pushed only after before_value() has dealt with the parent's flag; the new container starts
  // without members.
  has_members_.push_back(false);
}

void JsonWriter::close(char bracket) {
  bool had_members = has_members_.back();
  // Popped before indenting, so the closing bracket lines up with the line that opened the
  // container. An empty container skips the line break and stays "{}" or "[]".
  has_members_.pop_back();
  if (had_members && style_ == JsonStyle::Pretty) newline_indent(has_members_.size());
  out_ += bracket;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::uint(uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::int64(int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::f64(double value) {
  before_value();
  out_ += format_json_f64(value);
}

void JsonWriter::f32(float value) {
  before_value();
  out_ += format_json_f32(value);
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

// Recursion goes as deep as the tree is nested, so stack use grows with depth.
void JsonWriter::value(const JsonValue& tree) {
  switch (tree.type()) {
    case JsonValue::Type::Null:
      null();
      return;
    case JsonValue::Type::Bool:
      boolean(tree.as_bool());
      return;
    case JsonValue::Type::UInt:
      uint(tree.as_uint());
      return;
    case JsonValue::Type::Int:
      int64(tree.as_int());
      return;
    case JsonValue::Type::Float:
      f64(tree.as_float());
      return;
    case JsonValue::Type::String:
      string(tree.as_string());
      return;
    case JsonValue::Type::Array:
      begin_array();
      for (const auto& element : tree.as_array()) value(element);
      end_array();
      return;
    case JsonValue::Type::Object:
      begin_object();
      for (const auto& [k, v] : tree.as_object()) {
        key(k);
        value(v);
      }
      end_object();
      return;
  }
}

std::string to_json_text(const JsonValue& tree, JsonStyle style) {
  JsonWriter w(style);
  w.value(tree);
  return w.take();
}

}  // namespace core::records::json
