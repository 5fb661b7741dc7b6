#pragma once
// Text rules that the read queries share with SQLite's own comparisons:
// ASCII-only lower-casing (as LIKE and the queries' substring checks fold
// letters) and the test for LIKE wildcards.

#include <string>
#include <string_view>

namespace core::index::query {

// A to Z become a to z; every other byte stays as it is.
inline void ascii_lower_in_place(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
