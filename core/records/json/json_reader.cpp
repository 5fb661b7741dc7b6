/*
 * Reads JSON text in one forward pass, with a byte offset and a nesting depth as the only changing
 * state. The public reads skip whitespace with peek_ws, choose by the next byte and hand over to
 * parse_string, parse_number or parse_ident, which start at the current offset. Containers go
 * through enter, a body that loops on next_element or next_key, then leave and a closing check.
 * Failures return at once as a JsonError whose line and column are worked out from the offset, so
 * the order in which bytes are consumed decides the reported position. parse_any ties these
 * together recursively for both building and skipping values.
 */
#include "core/records/json/json_reader.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "core/base/utf8.h"

namespace core::records::json {
namespace syn = json_syntax;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal exponent of the first significant digit of a number token whose
// value from_chars found out of range; positive means overflow.
bool token_overflows(std::string_view token) {
  // Worked out from the digits alone: "250" has its first non-zero digit at index 0 of 3, giving
  // exponent 2, and "0.001" gives -3. The exponent part is added at the end, so "1e400" gives 400.
  int64_t first = 0;  // exponent of the first non-zero digit, before the exponent part
  bool found = false;
  int64_t int_digits = 0;
  size_t i = token[0] == '-' ? 1 : 0;
  for (; i < token.size() && is_digit(token[i]); ++i, ++int_digits) {
    if (!found && token[i] != '0') {
      found = true;
      first = int_digits;  // index in the integer part, fixed below
    }
  }
  if (found) first = int_digits - 1 - first;
  if (i < token.size() && token[i] == '.') {
    int64_t k = 0;
    for (++i; i < token.size() && is_digit(token[i]); ++i, ++k) {
      if (!found && token[i] != '0') {
        found = true;
        first = -(k + 1);
      }
    }
  }
  int64_t exp = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negative = false;
    if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
    // The cap keeps exp * 10 plus a digit, and the later sum with first, inside int64_t however
    // long the exponent is.
    for (; i < token.size(); ++i) exp = std::min<int64_t>(exp * 10 + (token[i] - '0'), INT64_MAX / 16);
    if (negative) exp = -exp;
  }
  // from_chars reports too large and too small with the same code. Such a value lies far from 1,
  // so the sign of its decimal exponent is enough to tell the two apart.
  return found && first + exp > 0;
}

}  // namespace

std::string JsonNumber::describe() const {
  switch (kind) {
    case Kind::UInt:
      return describe_json_unsigned(u);
    case Kind::Int:
      return describe_json_signed(i);
    case Kind::Float:
      return describe_json_float(f);
  }
  return describe_json_float(f);
}

JsonValue JsonNumber::to_value() const {
  switch (kind) {
    case Kind::UInt:
      return JsonValue(u);
    case Kind::Int:
      return JsonValue(i);
    case Kind::Float:
      return JsonValue(f);
  }
  return JsonValue(f);
}

// The whitespace is consumed for good but the returned byte is not, so calling this twice in a row
// is harmless. A following eat() consumes exactly the byte returned.
std::optional<char> JsonReader::peek_ws() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    ++pos_;
  }
  return std::nullopt;
}

// Recounts from the start of the text, a linear cost paid only when an error is built. The index
// is a count of bytes passed: each LF starts a new line at column 0, while CR and each byte of a
// multi-byte character add one column.
JsonError JsonReader::at(size_t index, std::string_view message) const {
  JsonError e{std::string(message), 1, 0};
  for (size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}

JsonError JsonReader::error(std::string_view message) const { return at(pos_, message); }

JsonError JsonReader::peek_error(std::string_view message) const {
  // Counts the next byte as if consumed, so the column names that byte. At the end there is none,
  // and the clamp keeps the last column: "[1,2" fails at column 4, not 5.
  return at(std::min(text_.size(), pos_ + 1), message);
}

JsonError JsonReader::positioned(JsonError e) const {
  // Errors pass through this once per enclosing container. Keeping an existing position preserves
  // the innermost one.
  if (e.has_position()) return e;
  JsonError p = at(pos_, "");
  e.line = p.line;
  e.column = p.column;
  return e;
}

JsonResult<void> JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ == text_.size()) return json_fail(error(syn::kEofValue));
    // The wrong byte is consumed before the error is made, so "nulx" fails at column 4. What
    // follows a complete literal is not looked at here: in "nullx" the x is left for the caller's
    // next step.
    if (text_[pos_++] != expected) return json_fail(error(syn::kExpectedIdent));
  }
  return {};
}

JsonResult<uint16_t> JsonReader::parse_hex4() {
  if (pos_ + 4 > text_.size()) {
    // With fewer than four bytes left the error is end of text, even if one of those bytes is no
    // hex digit. Moving to the end first makes the column cover the whole text.
    pos_ = text_.size();
    return json_fail(error(syn::kEofString));
  }
  uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(text_[pos_++]);
    if (v < 0) return json_fail(error(syn::kInvalidEscape));
    // Four digits of four bits fill the 16 bits exactly, so nothing is shifted out.
    n = static_cast<uint16_t>((n << 4) | v);
  }
  return n;
}

// Starts just after the backslash and appends the decoded bytes to out. On failure out may hold a
// partial string, which parse_string drops.
JsonResult<void> JsonReader::parse_escape(std::string& out) {
  if (pos_ == text_.size()) return json_fail(error(syn::kEofString));
  char c = text_[pos_++];
  switch (c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return json_fail(error(syn::kInvalidEscape));
  }
  auto first = parse_hex4();
  if (!first) return json_fail(std::move(first.error()));
  uint32_t n1 = *first;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return json_fail(error(syn::kLoneLeadingSurrogate));
  // Outside the surrogate range the four digits are a whole code point. The check above has
  // already refused a trailing surrogate standing first.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    base::append_utf8(out, n1);
    return {};
  }
  // A leading surrogate: a trailing one must follow as "\uXXXX".
  for (char expected : {'\\', 'u'}) {
    if (pos_ == text_.size()) return json_fail(error(syn::kEofString));
    if (text_[pos_++] != expected) return json_fail(error(syn::kUnexpectedEndOfHexEscape));
  }
  auto second = parse_hex4();
  if (!second) return json_fail(std::move(second.error()));
  uint32_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return json_fail(error(syn::kLoneLeadingSurrogate));
  base::append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return {};
}

JsonResult<std::string> JsonReader::parse_string() {
  std::string out;
  // Start of the plain bytes not yet copied to out. They are copied as one slice at an escape or
  // at the closing quote, and run must then move past the escape, or its raw text would be copied
  // too.
  size_t run = pos_;
  while (true) {
    if (pos_ == text_.size()) return json_fail(error(syn::kEofString));
    // Unsigned, since bytes from 0x80 up could be negative as plain char and would then pass for
    // control characters below.
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out.append(text_, run, pos_ - run);
      ++pos_;
      // Checked once on the finished string, after the closing quote is consumed, so the error
      // points behind that quote and not at the bad byte: a lone 0xFF in quotes fails at column 3.
      if (!core::base::is_valid_utf8(out)) return json_fail(error(syn::kInvalidCodePoint));
      return out;
    }
    if (c == '\\') {
      out.append(text_, run, pos_ - run);
      ++pos_;
      if (auto r = parse_escape(out); !r) return json_fail(std::move(r.error()));
      run = pos_;
      continue;
    }
    ++pos_;
    // The byte is already consumed, so the column includes it. A raw LF inside a string is
    // therefore reported at column 0 of the next line.
    if (c < 0x20) return json_fail(error(syn::kControlCharacter));
  }
}

// Needs the offset on a '-' or a digit, as the callers have checked; it reads that byte without a
// bounds test. The first half enforces the JSON grammar and finds the token's end, and the second
// half converts the token.
JsonResult<JsonNumber> JsonReader::parse_number() {
  const size_t start = pos_;
  const size_t n = text_.size();
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ == n) return json_fail(error(syn::kEofValue));
  char c = text_[pos_++];
  // Records whether any digit before the exponent is non-zero. The fraction loop updates it, so
  // "0.01" counts as non-zero. It matters only for huge exponents.
  bool nonzero = c != '0';
  if (c == '0') {
    // JSON allows no leading zeros, so a digit after '0' is an error at that digit: "01" fails at
    // column 2.
    if (pos_ < n && is_digit(text_[pos_])) return json_fail(peek_error(syn::kInvalidNumber));
  } else if (is_digit(c)) {
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  } else {
    return json_fail(error(syn::kInvalidNumber));
  }
  bool is_float = false;
  if (pos_ < n && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    size_t digits = 0;
    for (; pos_ < n && is_digit(text_[pos_]); ++pos_, ++digits) nonzero |= text_[pos_] != '0';
    if (digits == 0) return json_fail(peek_error(pos_ < n ? syn::kInvalidNumber : syn::kEofValue));
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool positive_exp = true;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) positive_exp = text_[pos_++] == '+';
    if (pos_ == n) return json_fail(error(syn::kEofValue));
    if (!is_digit(text_[pos_++])) return json_fail(error(syn::kInvalidNumber));
    int64_t exp = text_[pos_ - 1] - '0';
    while (pos_ < n && is_digit(text_[pos_])) {
      exp = exp * 10 + (text_[pos_++] - '0');
      // Testing after each digit also keeps exp far from overflowing int64_t. "1e99999999999"
      // fails here, while "0e99999999999" becomes 0.0.
      if (exp > INT32_MAX) {
        // An exponent beyond 32 bits: out of range for a non-zero value going
        // up, zero otherwise.
        if (nonzero && positive_exp) return json_fail(error(syn::kNumberOutOfRange));
        while (pos_ < n && is_digit(text_[pos_])) ++pos_;
        JsonNumber zero;
        zero.kind = JsonNumber::Kind::Float;
        zero.f = negative ? -0.0 : 0.0;
        return zero;
      }
    }
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  JsonNumber num;
  if (!is_float) {
    uint64_t magnitude = 0;
    // from_chars takes no minus sign for an unsigned type, so the sign is stepped over. An integer
    // too big for 64 bits, such as 18446744073709551616, falls through to the float conversion.
    auto res = std::from_chars(first + (negative ? 1 : 0), last, magnitude);
    if (res.ec == std::errc()) {
      if (!negative) {
        num.kind = JsonNumber::Kind::UInt;
        num.u = magnitude;
        return num;
      }
      // Zero is left out so that "-0" becomes the float -0.0 and keeps its sign. The upper bound
      // is the magnitude of the smallest int64_t, -9223372036854775808.
      if (magnitude != 0 && magnitude <= (uint64_t{1} << 63)) {
        num.kind = JsonNumber::Kind::Int;
        // The subtraction is unsigned and wraps, which yields the right bits even for 2^63;
        // negating a signed value of that size would overflow.
        num.i = static_cast<int64_t>(0 - magnitude);
        return num;
      }
    }
  }
  num.kind = JsonNumber::Kind::Float;
  auto res = std::from_chars(first, last, num.f);
  if (res.ec == std::errc::result_out_of_range) {
    if (token_overflows(std::string_view(first, static_cast<size_t>(last - first)))) {
      return json_fail(error(syn::kNumberOutOfRange));
    }
    // Too small to represent, such as "1e-400". from_chars leaves its output untouched on this
    // result, so the signed zero is set by hand.
    num.f = negative ? -0.0 : 0.0;
  }
  return num;
}

// A scalar is parsed in full before it is called the wrong type, so a malformed one returns its
// syntax error instead: "nul" where a string is expected reports the end of the text.
JsonError JsonReader::invalid_type_here(std::string_view expected) {
  auto p = peek_ws();
  std::string unexpected;
  // The end of the text is mapped to a zero byte, which lands in the default case with any other
  // byte that cannot start a value.
  switch (p.value_or('\0')) {
    case 'n':
      eat();
      if (auto r = parse_ident("ull"); !r) return r.error();
      unexpected = "null";
      break;
    case 't':
    case 'f': {
      bool value = *p == 't';
      eat();
      if (auto r = parse_ident(value ? "rue" : "alse"); !r) return r.error();
      unexpected = describe_json_bool(value);
      break;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      auto num = parse_number();
      if (!num) return num.error();
      unexpected = num->describe();
      break;
    }
    case '"': {
      eat();
      auto s = parse_string();
      if (!s) return s.error();
      unexpected = describe_json_string(*s);
      break;
    }
    case '[':
      // The bracket is not consumed, so the position is that of the bytes before it: "[1]" read as
      // a string fails at column 0.
      unexpected = "sequence";
      break;
    case '{':
      unexpected = "map";
      break;
    default:
      return peek_error(syn::kExpectedValue);
  }
  return positioned(json_invalid_type(unexpected, expected));
}

JsonResult<std::string> JsonReader::read_string(std::string_view expected) {
  auto p = peek_ws();
  if (!p) return json_fail(peek_error(syn::kEofValue));
  if (*p != '"') return json_fail(invalid_type_here(expected));
  eat();
  return parse_string();
}

JsonResult<bool> JsonReader::read_bool(std::string_view expected) {
  auto p = peek_ws();
  if (!p) return json_fail(peek_error(syn::kEofValue));
  if (*p != 't' && *p != 'f') return json_fail(invalid_type_here(expected));
  eat();
  bool value = *p == 't';
  if (auto r = parse_ident(value ? "rue" : "alse"); !r) return json_fail(std::move(r.error()));
  return value;
}

JsonResult<JsonNumber> JsonReader::read_number(std::string_view expected) {
  auto p = peek_ws();
  if (!p) return json_fail(peek_error(syn::kEofValue));
  if (*p != '-' && !is_digit(*p)) return json_fail(invalid_type_here(expected));
  return parse_number();
}

JsonResult<bool> JsonReader::read_null() {
  auto p = peek_ws();
  // An empty optional also differs from 'n', so the end of the text returns false and is left for
  // the next read to report.
  if (p != 'n') return false;
  eat();
  if (auto r = parse_ident("ull"); !r) return json_fail(std::move(r.error()));
  return true;
}

JsonResult<void> JsonReader::enter() {
  // Tested before the bracket is consumed, so the error points at the bracket that goes too deep.
  // A failed enter leaves the depth unchanged and must not be paired with leave().
  if (depth_ >= kMaxDepth) return json_fail(peek_error(syn::kRecursionLimit));
  ++depth_;
  eat();
  return {};
}

// The caller owns first, sets it to true before the loop and passes the same variable each time;
// it tells whether a comma is due.
JsonResult<bool> JsonReader::next_element(bool& first) {
  auto p = peek_ws();
  if (!p) return json_fail(peek_error(syn::kEofList));
  if (*p == ']') return false;
  if (*p == ',' && !first) {
    eat();
    p = peek_ws();
    if (!p) return json_fail(peek_error(syn::kEofValue));
    if (*p == ']') return json_fail(peek_error(syn::kTrailingComma));
    return true;
  }
  if (!first) return json_fail(peek_error(syn::kExpectedListCommaOrEnd));
  // A leading comma gets through here: for "[,1]" this returns true, and the element read then
  // fails with "expected value" at the comma.
  first = false;
  return true;
}

// Shares the protocol of next_element, but consumes the key as well. A comma before the first key
// fails as a key that is not a string.
JsonResult<std::optional<std::string>> JsonReader::next_key(bool& first) {
  auto p = peek_ws();
  if (!p) return json_fail(peek_error(syn::kEofObject));
  if (*p == '}') return std::optional<std::string>();
  if (*p == ',' && !first) {
    eat();
    p = peek_ws();
  } else if (first) {
    first = false;
  } else {
    return json_fail(peek_error(syn::kExpectedObjectCommaOrEnd));
  }
  if (!p) return json_fail(peek_error(syn::kEofValue));
  // A bracket seen at the start has already returned, so reaching one here means a comma came
  // before it.
  if (*p == '}') return json_fail(peek_error(syn::kTrailingComma));
  if (*p != '"') return json_fail(peek_error(syn::kKeyMustBeString));
  eat();
  auto key = parse_string();
  if (!key) return json_fail(std::move(key.error()));
  return std::optional<std::string>(std::move(*key));
}

JsonResult<void> JsonReader::object_colon() {
  auto p = peek_ws();
  if (!p) return json_fail(peek_error(syn::kEofObject));
  if (*p != ':') return json_fail(peek_error(syn::kExpectedColon));
  eat();
  return {};
}

// A body that stops early, say after two of three elements, leaves a comma here and gets "trailing
// characters" at the third. After a failed body the result is dropped, but a closing bracket
// consumed here still moves the position stamped on that body's error.
JsonResult<void> JsonReader::end_seq() {
  auto p = peek_ws();
  if (!p) return json_fail(peek_error(syn::kEofList));
  if (*p == ']') {
    eat();
    return {};
  }
  if (*p == ',') {
    eat();
    p = peek_ws();
    if (p == ']') return json_fail(peek_error(syn::kTrailingComma));
  }
  return json_fail(peek_error(syn::kTrailingCharacters));
}

JsonResult<void> JsonReader::end_map() {
  auto p = peek_ws();
  if (!p) return json_fail(peek_error(syn::kEofObject));
  if (*p == '}') {
    eat();
    return {};
  }
  return json_fail(peek_error(*p == ',' ? syn::kTrailingComma : syn::kTrailingCharacters));
}

JsonResult<void> JsonReader::finish() {
  // Tests for the presence of a byte, not its value, so a zero byte after the value is refused
  // too.
  if (peek_ws()) return json_fail(peek_error(syn::kTrailingCharacters));
  return {};
}

// Skipping takes the same path as building, with null passed down through the recursion, so a
// skipped value meets the same checks and gives the same errors. The depth limit in enter also
// bounds this recursion.
JsonResult<void> JsonReader::parse_any(JsonValue* out) {
  auto p = peek_ws();
  if (!p) return json_fail(peek_error(syn::kEofValue));
  switch (*p) {
    case 'n':
    case 't':
    case 'f': {
      eat();
      // p holds a copy of the byte, so it stays usable after eat().
      auto r = parse_ident(*p == 'n' ? "ull" : *p == 't' ? "rue" : "alse");
      if (!r) return r;
      if (out) *out = *p == 'n' ? JsonValue() : JsonValue(*p == 't');
      return {};
    }
    case '"': {
      eat();
      auto s = parse_string();
      if (!s) return json_fail(std::move(s.error()));
      if (out) *out = JsonValue(std::move(*s));
      return {};
    }
    case '[':
      return read_array<void>([&]() -> JsonResult<void> {
        JsonValue::Array items;
        bool first = true;
        while (true) {
          auto more = next_element(first);
          if (!more) return json_fail(std::move(more.error()));
          // The closing bracket is still unread at this point; end_seq consumes it once the body
          // has returned.
          if (!*more) break;
          JsonValue item;
          if (auto r = parse_any(out ? &item : nullptr); !r) return r;
          if (out) items.push_back(std::move(item));
        }
        if (out) *out = JsonValue(std::move(items));
        return {};
      });
    case '{':
      return read_object<void>([&]() -> JsonResult<void> {
        JsonValue::Object members;
        bool first = true;
        while (true) {
          auto key = next_key(first);
          if (!key) return json_fail(std::move(key.error()));
          // An empty optional means the closing bracket. The key "" is a present but empty string
          // and goes on as a normal member.
          if (!*key) break;
          if (auto r = object_colon(); !r) return r;
          JsonValue member;
          if (auto r = parse_any(out ? &member : nullptr); !r) return r;
          if (out) members.insert_or_assign(std::move(**key), std::move(member));
        }
        if (out) *out = JsonValue(std::move(members));
        return {};
      });
    default:
      if (*p == '-' || is_digit(*p)) {
        auto num = parse_number();
        if (!num) return json_fail(std::move(num.error()));
        if (out) *out = num->to_value();
        return {};
      }
      return json_fail(peek_error(syn::kExpectedValue));
  }
}

JsonResult<JsonValue> JsonReader::read_value() {
  JsonValue value;
  if (auto r = parse_any(&value); !r) return json_fail(std::move(r.error()));
  return value;
}

JsonResult<void> JsonReader::skip_value() { return parse_any(nullptr); }

JsonResult<JsonValue> parse_json(std::string_view text) {
  JsonReader reader(text);
  auto value = reader.read_value();
  if (!value) return value;
  // The value is dropped when anything but whitespace follows it: "1 2" is an error and does not
  // yield 1.
  if (auto end = reader.finish(); !end) return json_fail(std::move(end.error()));
  return value;
}

}  // namespace core::records::json
