/*
 * Decodes the encodings found in e-mail, with quoted-printable and Base64 as the two basic
 * decoders and header words and bodies built on top of them. Base64 is strict and reports bad
 * input to its callers here, which then put the original text back. Quoted-printable instead keeps
 * a bad escape as written and carries on. The functions keep no state between calls, and their
 * text results are new strings.
 */
#include "core/document_extractor/email_decoding.h"

#include <array>

#include <re2/re2.h>

#include "core/base/ascii.h"
#include "core/base/utf8.h"
#include "core/document_extractor/text_lines.h"

namespace core::document_extractor {
namespace {

// Maps a byte to its 6-bit value, or to -1 when it is not in the alphabet. "=" is also -1, so
// padding in the wrong place is refused by the same check as a stray character.
constexpr std::array<int8_t, 256> make_base64_table() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kBase64 = make_base64_table();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-8 text of Base64 input, or nothing.
std::optional<std::string> decode_base64_utf8(std::string_view text) {
  std::optional<std::string> bytes = decode_base64(text);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // Counts one or two trailing "="; the length is a multiple of 4 here, so subtracting them cannot
  // go below zero. With "====" two are taken as padding and the first one left fails the table
  // lookup.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    int8_t v = kBase64[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    // Each character adds 6 bits and a byte leaves as soon as 8 are waiting. For "SGk=" the values
    // 18, 6 and 36 give 12 bits, so 0x48 goes out and 4 stay; then 10 bits, so 0x69 goes out and 2
    // are dropped: "Hi". Old bits shift out of the top of `acc` without harm, as it is unsigned.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string decode_quoted_printable(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '=') {
      bytes += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
      i += 1;
      while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
      continue;
    }
    // A digit past the end counts as -1, so "=A" at the end of the input stays as written.
    int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      bytes += static_cast<char>(hi * 16 + lo);
      i += 3;
      continue;
    }
    // Just the "=" is passed over, so what follows is looked at afresh and may start a valid
    // escape itself.
    bytes += '=';
    ++i;
  }
  // Done once all bytes are collected, because one character can span several escapes: "=C3=A9" is
  // a single "é".
  return base::to_utf8_lossy(bytes);
}

std::string decode_rfc2047_words(std::string_view value) {
  static const RE2 kEncodedWord(R"(=\?([^?]+)\?([bBqQ])\?([^?]*)\?=)");
  std::string out;
  re2::StringPiece input(value.data(), value.size());
  re2::StringPiece groups[4];
  size_t pos = 0;
  // `pos` moves past a whole word each time, and a match is at least seven characters long, so the
  // loop advances on each round.
  while (pos <= value.size() && kEncodedWord.Match(input, pos, value.size(), RE2::UNANCHORED, groups, 4)) {
    size_t start = static_cast<size_t>(groups[0].data() - value.data());
    size_t end = start + groups[0].size();
    out.append(value.substr(pos, start - pos));
    std::string_view charset(groups[1].data(), groups[1].size());
    std::string_view encoded(groups[3].data(), groups[3].size());
    std::string_view whole(groups[0].data(), groups[0].size());
    if (!base::equals_ignore_ascii_case(charset, "utf-8") && !base::equals_ignore_ascii_case(charset, "us-ascii")) {
      out.append(whole);
    } else if (groups[2][0] == 'B' || groups[2][0] == 'b') {
      std::optional<std::string> decoded = decode_base64_utf8(encoded);
      out.append(decoded ? std::string_view(*decoded) : whole);
    } else {
      std::string underscored(encoded);
      // Done before the escapes are decoded, so an underscore written as "=5F" survives as an
      // underscore.
      for (char& c : underscored) {
        if (c == '_') c = ' ';
      }
      out.append(decode_quoted_printable(underscored));
    }
    pos = end;
  }
  out.append(value.substr(std::min(pos, value.size())));
  return out;
}

std::string decode_transfer_encoding(std::string_view body, std::string_view encoding) {
  std::string name = base::ascii_lower(base::trim_unicode_whitespace(encoding));
  if (name == "quoted-printable") return decode_quoted_printable(body);
  if (name == "base64") {
    std::string joined;
    joined.reserve(body.size());
    // Line breaks and indents must go first, since the decoder refuses them: "SGVs\r\n
    // bG8g\nV29ybGQ=" joins to "SGVsbG8gV29ybGQ=", which is "Hello World". A space inside a line
    // stays and makes the decoding fail.
    for (std::string_view line : split_lines(body)) joined.append(base::trim_unicode_whitespace(line));
    std::optional<std::string> decoded = decode_base64_utf8(joined);
    return decoded ? std::move(*decoded) : std::string(body);
  }
  return std::string(base::trim_unicode_whitespace(body));
}

}  // namespace core::document_extractor
