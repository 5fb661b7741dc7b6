#pragma once
// Text rules that the read queries share with SQLite's own comparisons:
// ASCII-only lower-casing (as LIKE and the queries' substring checks fold
// letters) and the test for LIKE wildcards.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace core::index::query {

// A to Z become a to z; every other byte stays as it is.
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
  for (; i < text.size(); ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  }
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  ascii_lower_in_place(out);
  return out;
}

// True when `text` used inside a LIKE pattern (without ESCAPE) would act as
// more than literal text: it holds "%" or "_".
inline bool has_like_wildcard(std::string_view text) { return text.find_first_of("%_") != std::string_view::npos; }

}  // namespace core::index::query
