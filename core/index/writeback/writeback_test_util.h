#pragma once
// Test helpers for the page writers: a wiki in a temporary folder with its
// index, and texts with fresh block ids replaced by names.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/indexing_test_util.h"

namespace core::index::writeback::test_util {

using index::test_util::Rows;
using index::test_util::WikiFixture;

// The bytes of a file ("" when it cannot be read).
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The wiki's snapshot with the pages' time of indexing blanked: a page put
// back after a failed write is indexed again, from the same text, at a later
// time.
inline Rows rows_but_index_times(const WikiFixture& wiki) {
  Rows rows = wiki.snapshot();
  for (auto& row : rows) {
    if (row.front() == "page") row.back() = "(time)";
  }
  return rows;
}

// `text` with each of `ids` replaced by "A", "B", "C"... in order.
inline std::string named(std::string text, const std::vector<std::string>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string name(1, static_cast<char>('A' + i));
    for (size_t at = text.find(ids[i]); at != std::string::npos; at = text.find(ids[i], at + 1)) {
      text.replace(at, ids[i].size(), name);
    }
  }
  return text;
}

}  // namespace core::index::writeback::test_util
