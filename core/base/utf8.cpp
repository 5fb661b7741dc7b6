/*
 * Validates, decodes, encodes, cuts and trims UTF-8 in byte strings that may be malformed. The
 * validator has its own loop, with a fast path for ASCII, and checks the decoded value. Lossy
 * conversion, trimming and scalar stepping instead share one classifier, which judges a sequence
 * by its lead byte and the range allowed for the second. Counting and prefixing both step with
 * next_scalar, so they agree on where scalars begin.
 */
#include "core/base/utf8.h"

#include <cstdint>
#include <cstring>

namespace core::base {

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Runs of ASCII, eight bytes at a time (most stored text is ASCII).
    while (i + 8 <= n) {
      uint64_t word;
      // memcpy reads the word without needing an aligned address; the mask finds a set high bit in
      // any of the eight bytes, whatever the byte order.
      std::memcpy(&word, s.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
    // within the view.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. C0 AF, for example, decodes to
    // 0x2F, which fits in one byte, so its two-byte form is refused.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}
std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[cut] is the first byte dropped; while it is a continuation byte, the cut would split a
  // character. For 61 C3 A9 and a limit of 2, the cut moves from 2 to 1 and only "a" is kept.
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in_range(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Length of the valid sequence at bytes[i], or 0 when it is invalid; `consumed`
// gets the length of the maximal subpart (at least 1) in the invalid case.
size_t valid_sequence_length(std::string_view bytes, size_t i, size_t& consumed) {
  auto c = static_cast<unsigned char>(bytes[i]);
  consumed = 1;
  if (c < 0x80) return 1;
  size_t len = 0;
  // The narrowed ranges below replace a check of the decoded value: E0 and F0 raise the lower
  // bound against overlong forms, ED lowers the upper one against surrogates, and F4 stops at
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (in_range(c, 0xC2, 0xDF)) {
    len = 2;
  } else if (c == 0xE0) {
    len = 3, lo = 0xA0;
  } else if (in_range(c, 0xE1, 0xEC) || in_range(c, 0xEE, 0xEF)) {
    len = 3;
  } else if (c == 0xED) {
    len = 3, hi = 0x9F;
  } else if (c == 0xF0) {
    len = 4, lo = 0x90;
  } else if (in_range(c, 0xF1, 0xF3)) {
    len = 4;
  } else if (c == 0xF4) {
    len = 4, hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= bytes.size()) return 0;
    auto cc = static_cast<unsigned char>(bytes[i + k]);
    bool ok = k == 1 ? in_range(cc, lo, hi) : in_range(cc, 0x80, 0xBF);
    if (!ok) return 0;
    // Counts the bytes accepted so far, so E2 82 followed by 41 returns 0 with `consumed` at 2.
    consumed = k + 1;
  }
  return len;
}

// The sequence must already have been found valid with this length, as nothing is checked here. E2
// 82 AC gives 2, then 0x82, then 0x20AC.
char32_t decode_at(std::string_view text, size_t i, size_t len) {
  auto b = static_cast<unsigned char>(text[i]);
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

constexpr char32_t kReplacementScalar = 0xFFFD;

}  // namespace

// `pos` must be below text.size(), since the byte there is read unchecked; it always moves on, so
// loops over it end.
char32_t next_scalar(std::string_view text, size_t& pos) {
  size_t consumed = 0;
  const size_t len = valid_sequence_length(text, pos, consumed);
  if (len == 0) {
    // Steps over one byte, not the maximal subpart: E2 82 41 counts as three scalars here, while
    // to_utf8_lossy writes one replacement for E2 82.
    ++pos;
    return kReplacementScalar;
  }
  const char32_t cp = decode_at(text, pos, len);
  pos += len;
  return cp;
}

size_t count_scalars(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) next_scalar(text, pos);
  return count;
}

// When the text has fewer than `n` scalars, the result is its whole size.
size_t scalar_prefix_bytes(std::string_view text, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < text.size(); ++i) next_scalar(text, pos);
  return pos;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first estimate: a single invalid byte grows to the three bytes of the replacement.
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t consumed = 0;
    size_t len = valid_sequence_length(bytes, i, consumed);
    if (len) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += kReplacement;
      i += consumed;
    }
  }
  return out;
}

// Does not check `cp`, so callers must pass a scalar value. U+20AC takes the third branch and
// gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_unicode_whitespace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Only whole, valid sequences count as white space: an invalid byte (in a
  // value that is not UTF-8) ends the trimming on its side.
  size_t begin = 0;
  while (begin < text.size()) {
    size_t consumed = 0;
    size_t len = valid_sequence_length(text, begin, consumed);
    if (len == 0 || !is_unicode_whitespace(decode_at(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    // Steps back over at most three continuation bytes to a possible lead byte, never past
    // `begin`.
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t consumed = 0;
    // The sequence must end exactly at `end`: for 20 80 the space is valid with length 1, not 2,
    // so the stray 80 stops the trimming.
    if (valid_sequence_length(text, start, consumed) != end - start) break;
    if (!is_unicode_whitespace(decode_at(text, start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace core::base
