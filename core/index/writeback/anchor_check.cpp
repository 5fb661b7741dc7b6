/*
 * Parses the edited page text again and fails at the first required id that no longer has its own
 * anchor. Callers can gather the required ids from the old page with anchored_ids before editing.
 */
#include "core/index/writeback/anchor_check.h"

#include <unordered_set>

#include <fmt/format.h>

namespace core::index::writeback {

std::vector<std::string> anchored_ids(const parser::ParsedPage& page) {
  std::vector<std::string> ids;
  for (const parser::ParsedBlock& block : page.blocks) {
    if (block.has_anchor) ids.push_back(block.id);
  }
  return ids;
}

base::WikiResult<void> check_anchors_kept(std::string_view page, std::string_view new_text,
                                          const std::vector<std::string>& required) {
  const std::vector<std::string> kept = anchored_ids(parser::parse_page(new_text));
  // The set holds views into kept, so kept must outlive it unchanged.
  const std::unordered_set<std::string_view> found(kept.begin(), kept.end());
  for (const std::string& id : required) {
    if (!found.contains(id)) {
      return base::fail(base::WikiError::other(fmt::format("block {} would lose its anchor in {}", id, page)));
    }
  }
  return {};
}

}  // namespace core::index::writeback
