#pragma once
// The references whose stored target ends with "#" and a given text, the way
// "target LIKE '%#' || text" matches them, found without a LIKE scan of the
// whole refs table per text: one scan of the targets that hold a "#" maps
// every text that follows a "#" in them (ASCII lower-cased, as LIKE folds
// letters) to the references' row ids. For operations that ask for many
// texts in one call; the map lives no longer than that call.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/sqlite/sqlite_db.h"

namespace core::index::query {

class TargetSuffixIndex {
 public:
  // Reads the row id and target of every refs row whose target holds "#".
  // Fails with Sql when the statement cannot be prepared or a step fails.
  [[nodiscard]] static base::WikiResult<TargetSuffixIndex> build(sqlite::Connection& conn);

  // True when LIKE would take "%#" followed by `text` literally: `text` holds
  // no "%" or "_" and the pattern stays within SQLite's pattern length limit.
  // Only such texts can be looked up.
  static bool can_look_up(std::string_view text);

  // The row ids, ascending, of the references whose target ends with "#" and
  // `text`, ASCII letters compared without regard to case.
  // Precondition: can_look_up(text).
  const std::vector<int64_t>& rows_ending_with(std::string_view text) const;

 private:
  std::unordered_map<std::string, std::vector<int64_t>> rows_;
};

}  // namespace core::index::query
