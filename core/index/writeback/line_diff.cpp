/*
 * Compares two texts by looking up each line of one in a hash set of the other's lines, which
 * avoids comparing every pair of lines.
 */
#include "core/index/writeback/line_diff.h"

#include <unordered_set>
#include <vector>

#include "core/parser/syntax.h"

namespace core::index::writeback {
namespace {

// "{sign}{line}\n" for every line of `lines` that `other` does not hold.
void append_missing(std::string& out, char sign, const std::vector<std::string_view>& lines,
                    const std::unordered_set<std::string_view>& other) {
  for (std::string_view line : lines) {
    if (other.contains(line)) continue;
    out += sign;
    out += line;
    out += '\n';
  }
}

}  // namespace

// Before "a\nb\na" and after "b\nc" give "-a", "-a" and "+c" below the header.
std::string line_diff(std::string_view before, std::string_view after) {
  if (before == after) return {};
  const std::vector<std::string_view> old_lines = parser::split_lines(before);
  const std::vector<std::string_view> new_lines = parser::split_lines(after);
  // The sets only answer membership; the vectors keep the order and repeats. Both hold views into
  // the arguments.
  const std::unordered_set<std::string_view> old_set(old_lines.begin(), old_lines.end());
  const std::unordered_set<std::string_view> new_set(new_lines.begin(), new_lines.end());
  std::string out = "--- before\n+++ after\n";
  append_missing(out, '-', old_lines, new_set);
  append_missing(out, '+', new_lines, old_set);
  return out;
}

}  // namespace core::index::writeback
