#include "cli/secret_mask.h"

#include <cstdint>
#include <vector>

#include "core/base/utf8.h"

namespace cli {
namespace {

// One character of the secret: its bytes as written and its code point (0
// for a byte of a secret that is not UTF-8 and not ASCII: no escaped form).
struct SecretChar {
  std::string_view bytes;
  char32_t code_point;
};

// The characters of `secret`, decoded when it is valid UTF-8, else byte by
// byte.
std::vector<SecretChar> secret_chars(std::string_view secret) {
  std::vector<SecretChar> chars;
  const bool utf8 = core::base::is_valid_utf8(secret);
  for (size_t i = 0; i < secret.size();) {
    const size_t start = i;
    char32_t cp = 0;
    if (utf8) {
      cp = core::base::next_scalar(secret, i);
    } else {
      const auto byte = static_cast<unsigned char>(secret[i++]);
      cp = byte < 0x80 ? byte : 0;
    }
    chars.push_back({secret.substr(start, i - start), cp});
  }
  return chars;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The short JSON escape letter of `cp`, or 0.
char short_escape(char32_t cp) {
  switch (cp) {
    case '/':
      return '/';
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

// The length of one escape at `pos` ("\" at least once, then "u" and four
// hex digits) whose value is `unit`, or 0.
size_t unit_escape_at(std::string_view text, size_t pos, uint32_t unit) {
  size_t i = pos;
  while (i < text.size() && text[i] == '\\') ++i;
  if (i == pos || i + 5 > text.size() || text[i] != 'u') return 0;
  uint32_t value = 0;
  for (size_t k = 1; k <= 4; ++k) {
    int digit = hex_value(text[i + k]);
    if (digit < 0) return 0;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value == unit ? i + 5 - pos : 0;
}

// The lengths of the forms of `c` that the text at `pos` spells (at most
// three: as itself, a "\u" escape, a short escape); `count` of them.
struct Forms {
  size_t lengths[3];
  size_t count = 0;
  void add(size_t length) {
    if (length != 0) lengths[count++] = length;
  }
};

Forms forms_at(std::string_view text, size_t pos, const SecretChar& c) {
  Forms forms;
  if (text.substr(pos, c.bytes.size()) == c.bytes) forms.add(c.bytes.size());
  if (c.code_point == 0 || pos >= text.size() || text[pos] != '\\') return forms;
  if (c.code_point >= 0x10000) {
    const char32_t offset = c.code_point - 0x10000;
    if (size_t high = unit_escape_at(text, pos, 0xD800 + (offset >> 10))) {
      if (size_t low = unit_escape_at(text, pos + high, 0xDC00 + (offset & 0x3FF))) forms.add(high + low);
    }
    return forms;
  }
  forms.add(unit_escape_at(text, pos, c.code_point));
  if (char letter = short_escape(c.code_point)) {
    size_t i = pos;
    while (i < text.size() && text[i] == '\\') ++i;
    if (letter == '\\') {
      if (i - pos >= 2) forms.add(i - pos);  // the backslash itself, escaped
    } else if (i < text.size() && text[i] == letter) {
      forms.add(i + 1 - pos);
    }
  }
  return forms;
}

// The length of a whole occurrence of the secret's characters from `next`
// on at `pos`, or 0; each form of a character is tried in turn, since a
// backslash of the text may be the secret's own or begin an escape.
size_t secret_at(std::string_view text, size_t pos, const std::vector<SecretChar>& chars, size_t next = 0) {
  if (next == chars.size()) return 0;
  const Forms forms = forms_at(text, pos, chars[next]);
  for (size_t k = 0; k < forms.count; ++k) {
    const size_t length = forms.lengths[k];
    if (next + 1 == chars.size()) return length;
    if (size_t rest = secret_at(text, pos + length, chars, next + 1)) return length + rest;
  }
  return 0;
}

}  // namespace

std::string mask_secret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  const std::vector<SecretChar> chars = secret_chars(secret);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (size_t length = secret_at(text, pos, chars)) {
      out += kMaskedSecret;
      pos += length;
    } else {
      out += text[pos++];
    }
  }
  return out;
}

}  // namespace cli
