/*
 * Cuts the block between two fence lines off the top of a page and turns its YAML into a JSON
 * value. split_frontmatter collects the lines between the fences and hands them to
 * yaml_to_json_value, which has the YAML library build a node tree and walks it with a Converter.
 * Containers recurse, while scalars go by their tag; untagged plain ones are tried as null,
 * boolean, integer, float and at last text. An empty optional from the Converter travels up and
 * makes the whole document null, so a half-converted value never comes out.
 */
#include "core/parser/frontmatter.h"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/base/utf8.h"

namespace core::parser {
namespace {

using records::json::JsonValue;

// Bounds on the recursion and the total work of Converter::convert. Aliased content is counted
// again at each use, so a short text cannot expand without limit.
constexpr int kMaxDepth = 128;
constexpr size_t kMaxNodes = 100000;

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// The scalar forms of the YAML 1.2 core schema.
const re2::RE2& decimal_int() {
  static const re2::RE2 re("[-+]?[0-9]+");
  return re;
}
const re2::RE2& octal_int() {
  // No sign is allowed here or in the hexadecimal form, so a plain "-0o17" stays text.
  static const re2::RE2 re("0o[0-7]+");
  return re;
}
const re2::RE2& hex_int() {
  static const re2::RE2 re("0x[0-9a-fA-F]+");
  return re;
}
// Bare digits such as "12" fit this form too, so the integer forms must be tried first wherever an
// integer should stay one.
const re2::RE2& finite_float() {
  static const re2::RE2 re("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
  return re;
}
const re2::RE2& infinity() {
  static const re2::RE2 re("[-+]?\\.(inf|Inf|INF)");
  return re;
}
const re2::RE2& not_a_number() {
  static const re2::RE2 re("\\.(nan|NaN|NAN)");
  return re;
}

// The whole text has to fit, which is why the patterns carry no anchors: "2024-01-02" is not taken
// for the integer 2024.
bool full_match(const re2::RE2& re, const std::string& text) { return re2::RE2::FullMatch(text, re); }

bool is_null_form(const std::string& s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// An empty result means "not a boolean" and must be kept apart from false. Other capitalisations,
// such as "tRue", are not accepted.
std::optional<bool> bool_form(const std::string& s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

// A float text of the schema's finite form (a leading "+" allowed). Values
// beyond the double range become infinity (a null member); values too small
// become zero.
double parse_float(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  // std::from_chars accepts no leading "+", so the sign is taken off here and a minus is put back
  // at the end.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // std::from_chars reports overflow and underflow with the same error and leaves the value
  // untouched, so the text itself has to tell which one it was.
  if (ec == std::errc::result_out_of_range) {
    // Decide by the decimal order of magnitude: digits before the point from
    // the first non-zero digit, plus the exponent (saturated).
    size_t exp_pos = std::min(s.find_first_of("eE"), s.size());
    std::string_view mantissa = s.substr(0, exp_pos);
    int64_t exponent = 0;
    if (exp_pos < s.size()) {
      std::string_view e = s.substr(exp_pos + 1);
      bool minus = !e.empty() && e.front() == '-';
      if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
      // The cap keeps the sum far from overflowing 64 bits, however many digits the exponent has.
      for (char c : e) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1000000000);
      if (minus) exponent = -exponent;
    }
    // For "123.4" the point is at 3 and the first non-zero digit at 0, giving order 3; for "0.001"
    // they are at 1 and 4, giving -3. So "1e999" has 1 + 999 > 0 and becomes infinity, while
    // "1e-999" has 1 - 999 and becomes zero.
    size_t point = std::min(mantissa.find('.'), mantissa.size());
    size_t first = std::min(mantissa.find_first_not_of("0."), mantissa.size());
    int64_t order = first < point ? static_cast<int64_t>(point - first) : -static_cast<int64_t>(first - point);
    value = order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

// An integer in `base` (digits only, no sign); beyond 64 bits it becomes the
// nearest float.
JsonValue parse_unsigned(std::string_view digits, int base, bool negative) {
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec == std::errc()) {
    if (!negative) return JsonValue(magnitude);
    // The negative range reaches one further than the positive: 9223372036854775808 is still
    // allowed here. Negating in unsigned arithmetic wraps instead of overflowing, and the cast
    // then gives the smallest int64_t.
    if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
      return JsonValue(static_cast<int64_t>(0 - magnitude));
    }
  }
  double value = 0;
  if (base == 10) {
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
  } else {
    // Setting bit 0x20 lower-cases a letter, so "F" and "f" both give 15.
    for (char c : digits) value = value * base + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return JsonValue(negative ? -value : value);
}

std::optional<JsonValue> int_value(const std::string& s) {
  // A leading zero does not mean octal: "017" is 17, and only "0o17" is 15.
  if (full_match(decimal_int(), s)) {
    std::string_view digits = s;
    bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    return parse_unsigned(digits, 10, negative);
  }
  if (full_match(octal_int(), s)) return parse_unsigned(std::string_view(s).substr(2), 8, false);
  if (full_match(hex_int(), s)) return parse_unsigned(std::string_view(s).substr(2), 16, false);
  return std::nullopt;
}

std::optional<JsonValue> float_value(const std::string& s) {
  if (full_match(finite_float(), s)) return JsonValue(parse_float(s));
  if (full_match(infinity(), s) || full_match(not_a_number(), s)) return JsonValue(nullptr);
  return std::nullopt;
}

// A plain (untagged, unquoted) scalar by the core schema.
JsonValue resolve_plain(const std::string& s) {
  // The order matters: empty text must become null before it can fall through to a string, and
  // integers come before floats because the float form matches them as well.
  if (is_null_form(s)) return JsonValue(nullptr);
  if (auto b = bool_form(s)) return JsonValue(*b);
  if (auto i = int_value(s)) return *i;
  if (auto f = float_value(s)) return *f;
  return JsonValue(s);
}

std::optional<JsonValue> scalar_value(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  const std::string& text = node.Scalar();
  // The YAML library marks an untagged plain scalar with "?" and a quoted one with "!", so a
  // quoted "1" stays text.
  if (tag == "?") return resolve_plain(text);
  if (tag == "!") return JsonValue(text);
  if (tag.compare(0, kTagPrefix.size(), kTagPrefix) != 0) return std::nullopt;
  std::string_view name = std::string_view(tag).substr(kTagPrefix.size());
  if (name == "str") return JsonValue(text);
  if (name == "null") return JsonValue(nullptr);
  if (name == "bool") {
    if (auto b = bool_form(text)) return JsonValue(*b);
    return std::nullopt;
  }
  if (name == "int") return int_value(text);
  if (name == "float") {
    if (auto f = float_value(text)) return f;
    // Decimal integers already fit the float form, so this step serves the other two: "0x1F"
    // tagged as a float gives 31.0.
    if (auto i = int_value(text); i && i->is_number()) {
      return JsonValue(i->type() == JsonValue::Type::UInt  ? static_cast<double>(i->as_uint())
                       : i->type() == JsonValue::Type::Int ? static_cast<double>(i->as_int())
                                                           : i->as_float());
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// An untagged collection and one with its own core tag pass; with any other tag the caller gives
// up the document.
bool collection_tag_ok(const std::string& tag, std::string_view name) {
  return tag.empty() || tag == "?" || tag == "!" || tag == std::string(kTagPrefix) + std::string(name);
}

// Holds the node count of one document, shared by the whole recursion, so each document needs a
// fresh instance.
class Converter {
 public:
  std::optional<JsonValue> convert(const YAML::Node& node, int depth) {
    // The root comes in at depth 1, so 128 levels pass and the 129th fails. An alias cycle ends
    // here too, since it only keeps getting deeper.
    if (depth > kMaxDepth || ++nodes_ > kMaxNodes) return std::nullopt;
    switch (node.Type()) {
      case YAML::NodeType::Null:
        // A null node explicitly tagged as a string becomes the empty string instead of null.
        if (node.Tag() == std::string(kTagPrefix) + "str") return JsonValue(std::string());
        return JsonValue(nullptr);
      case YAML::NodeType::Scalar:
        return scalar_value(node);
      case YAML::NodeType::Sequence: {
        if (!collection_tag_ok(node.Tag(), "seq")) return std::nullopt;
        JsonValue array = JsonValue::array();
        for (const YAML::Node& item : node) {
          auto value = convert(item, depth + 1);
          if (!value) return std::nullopt;
          array.push_back(std::move(*value));
        }
        return array;
      }
      case YAML::NodeType::Map: {
        if (!collection_tag_ok(node.Tag(), "map")) return std::nullopt;
        JsonValue object = JsonValue::object();
        for (const auto& member : node) {
          // Keys must be scalars; their text is the key whatever type it resolves to.
          if (member.first.Type() != YAML::NodeType::Scalar) return std::nullopt;
          const std::string& key = member.first.Scalar();
          if (object.find(key)) return std::nullopt;  // a repeated key is not valid YAML
          auto value = convert(member.second, depth + 1);
          if (!value) return std::nullopt;
          object.set(key, std::move(*value));
        }
        return object;
      }
      default:
        return std::nullopt;
    }
  }

 private:
  size_t nodes_ = 0;
};

// Trimming also drops the "\r" of a CRLF line; "----" is not a fence.
bool is_fence(std::string_view line) { return base::trim_unicode_whitespace(line) == "---"; }

}  // namespace

JsonValue yaml_to_json_value(std::string_view yaml) {
  // The YAML library holds a large node per item of the document: a longer
  // document is not read (a page of at most this size always was).
  if (yaml.size() > kMaxFrontmatterBytes) return JsonValue(nullptr);
  try {
    std::vector<YAML::Node> documents = YAML::LoadAll(std::string(yaml));
    // Empty text yields no document and an inner "---" separator yields several; neither has a
    // single value to return.
    if (documents.size() != 1) return JsonValue(nullptr);
    Converter converter;
    std::optional<JsonValue> value = converter.convert(documents.front(), 1);
    return value ? std::move(*value) : JsonValue(nullptr);
  } catch (...) {
    // Any parser or accessor failure means the frontmatter cannot be read.
    return JsonValue(nullptr);
  }
}

FrontmatterSplit split_frontmatter(std::string_view text) {
  FrontmatterSplit result;
  // Set first, so that returning early or never meeting a closing fence leaves the whole text as
  // the body and the offset at 0.
  result.body = text;

  size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || !is_fence(text.substr(0, first_end))) return result;

  std::string yaml;
  uint32_t line_count = 1;
  size_t pos = first_end + 1;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    ++line_count;
    if (is_fence(line)) {
      // The block is cut off even when its YAML cannot be read: the frontmatter is then null, but
      // the body still starts after the fence.
      result.frontmatter = yaml_to_json_value(yaml);
      result.body = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
      result.line_offset = line_count;
      return result;
    }
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_count > 2) yaml += '\n';
    yaml += line;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return result;
}

}  // namespace core::parser
