#pragma once
// ASCII-only case folding, as SQLite's LIKE and the index's own text tests
// fold letters: A to Z become a to z and every other byte, UTF-8 included,
// stays as it is. None of these fail.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace core::base {

// A character of a block id or anchor: an ASCII letter or digit, '-' or '_'.
constexpr bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline void ascii_lower_in_place(std::string& text) {
  // Eight bytes at a time: a byte gets 0x20 added when it is ASCII and lies
  // in 'A'..'Z' (the page search lowers every page's text).
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const uint64_t low7 = word & ~kHigh;
    const uint64_t above_z = low7 + (0x7F - 'Z') * kOnes;  // high bit: low 7 bits > 'Z'
    const uint64_t from_a = low7 + (0x80 - 'A') * kOnes;   // high bit: low 7 bits >= 'A'
    const uint64_t upper = from_a & ~above_z & ~word & kHigh;
    word |= upper >> 2;
    std::memcpy(text.data() + i, &word, sizeof word);
  }
  for (; i < text.size(); ++i) text[i] = ascii_lower(text[i]);
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  ascii_lower_in_place(out);
  return out;
}

inline bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace core::base
