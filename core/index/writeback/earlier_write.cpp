/*
 * Checks a page's file for anchors an interrupted write was to add, and brings the index level
 * with that text. One read, made under the write lock, serves both the anchor check and the
 * indexing.
 */
#include "core/index/writeback/earlier_write.h"

#include <algorithm>
#include <utility>

#include "core/index/write_lock.h"
#include "core/parser/ast.h"

namespace core::index::writeback {

// Takes no lock itself, because its callers already hold it across their own read of the page.
base::WikiResult<void> index_if_behind(const WikiIndex& wiki, PageTarget target, std::string text) {
  // The text as it stands, nothing expected of it: index_prepared_page does
  // nothing when the index holds this very text already.
  auto prepared = prepare_page(wiki, PageChange{std::move(target), std::move(text), Expected{}});
  if (!prepared) return base::fail(std::move(prepared.error()));
  return index_prepared_page(wiki, std::move(*prepared));
}

base::WikiResult<bool> find_earlier_write(const WikiIndex& wiki, std::string_view page,
                                          const std::vector<std::string>& ids) {
  auto target = resolve_page_target(wiki, page);
  if (!target) return base::fail(std::move(target.error()));
  // Locked before the read, so that no other lock holder can replace the page between reading and
  // indexing it.
  auto lock = lock_wiki_for_writing(wiki);
  if (!lock) return base::fail(std::move(lock.error()));
  auto read = read_page_text(target->file);
  if (!read) return base::fail(std::move(read.error()));
  if (!*read) return false;
  std::string& text = **read;
  if (auto size = check_page_size(target->id, text); !size) return base::fail(std::move(size.error()));
  const parser::ParsedPage parsed = parser::parse_page(text);
  // An equal id is not enough, the block must also carry its anchor; one missing id makes the
  // whole answer false.
  const bool holds_all = std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
    return std::any_of(parsed.blocks.begin(), parsed.blocks.end(),
                       [&](const parser::ParsedBlock& block) { return block.has_anchor && block.id == id; });
  });
  if (!holds_all) return false;
  if (auto indexed = index_if_behind(wiki, std::move(*target), std::move(text)); !indexed) {
    return base::fail(std::move(indexed.error()));
  }
  return true;
}

}  // namespace core::index::writeback
