/*
 * Replaces repeated LIKE '%#text' scans by one pass over refs that fills a hash map from
 * lower-cased suffix to row ids. A caller builds the index once, checks each text with
 * can_look_up, then asks rows_ending_with, which folds letters the same way as the build did.
 */
#include "core/index/query/target_suffixes.h"

#include <algorithm>
#include <utility>

#include "core/index/query/query_text.h"

namespace core::index::query {
namespace {

constexpr std::string_view kHashTargetsSql = "SELECT rowid, target FROM refs WHERE instr(target, '#') > 0";
// SQLite's default SQLITE_MAX_LIKE_PATTERN_LENGTH: a longer pattern makes
// LIKE fail instead of match.
constexpr size_t kMaxLikePatternBytes = 50000;
constexpr std::string_view kHashPrefix = "%#";

}  // namespace

base::WikiResult<TargetSuffixIndex> TargetSuffixIndex::build(sqlite::Connection& conn) {
  auto stmt = conn.prepare(kHashTargetsSql);
  if (!stmt) return base::fail(std::move(stmt.error()));
  TargetSuffixIndex index;
  while (true) {
    auto has_row = stmt->step();
    if (!has_row) return base::fail(std::move(has_row.error()));
    if (!*has_row) break;
    const int64_t row = stmt->column_int64(0);
    // As LIKE sees the value: its text form.
    const std::string target = stmt->column_text(1);
    // Every "#" starts a suffix of its own: "a#b#c" is filed under "b#c" and "c". These differ in
    // length, so a row enters a given list only once.
    for (size_t hash = target.find('#'); hash != std::string::npos; hash = target.find('#', hash + 1)) {
      index.rows_[ascii_lower(std::string_view(target).substr(hash + 1))].push_back(row);
    }
  }
  // The query has no ORDER BY, so the ascending order is made here.
  for (auto& [suffix, rows] : index.rows_) std::sort(rows.begin(), rows.end());
  return index;
}

bool TargetSuffixIndex::can_look_up(std::string_view text) {
  return !has_like_wildcard(text) && kHashPrefix.size() + text.size() <= kMaxLikePatternBytes;
}

const std::vector<int64_t>& TargetSuffixIndex::rows_ending_with(std::string_view text) const {
  // Static, because the returned reference must outlive the call.
  static const std::vector<int64_t> kNone;
  auto found = rows_.find(ascii_lower(text));
  return found == rows_.end() ? kNone : found->second;
}

}  // namespace core::index::query
