/*
 * Replaces a whole page by resolving its path, taking the write lock, then preparing and
 * committing the text; the first step to fail ends the call with its error.
 */
#include "core/index/writeback/write_page.h"

#include <utility>

#include "core/index/write_lock.h"
#include "core/index/writeback/page_commit.h"

namespace core::index::writeback {

base::WikiResult<void> write_page(const WikiIndex& wiki, std::string_view page, std::string_view text) {
  auto target = resolve_page_target(wiki, page);
  if (!target) return base::fail(std::move(target.error()));
  // Held until the return, so prepare and commit run under one lock.
  auto lock = lock_wiki_for_writing(wiki);
  if (!lock) return base::fail(lock.error());
  // The user's own page: nothing of the old one has to stay.
  auto prepared = prepare_page(wiki, PageChange{std::move(*target), std::string(text), Expected{}});
  if (!prepared) return base::fail(std::move(prepared.error()));
  return commit_page(wiki, std::move(*prepared));
}

}  // namespace core::index::writeback
