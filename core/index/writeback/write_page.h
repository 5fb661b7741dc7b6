#pragma once
// Whole-page writes: a page file replaced by a text the caller gives (the
// `pages write` command), then re-indexed. No content-hash guard, diff or dry
// run: it is the user's own whole-page write. The file is replaced
// atomically under the wiki's write lock.

#include <string_view>

#include "core/base/wiki_error.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

// Writes `text` as the page `page` (a path under the wiki root), creating the
// file and its missing folders; a page that is a symbolic link is written
// through to the file it leads to. The text is checked before anything is
// written (page_commit.h): nothing is written when the index could not take
// it. Fails with the errors of resolve_page_target (a refused path, a link out
// of the root); Io when the write lock cannot be taken, a folder cannot be
// created or the file cannot be replaced (the old page and its index rows
// stay); Other "cannot write {page}: {reason}" when the text is too large or
// holds an anchor that another page holds or that stands twice; Pool or Sql
// from the index (the file then holds the new text).
[[nodiscard]] base::WikiResult<void> write_page(const WikiIndex& wiki, std::string_view page, std::string_view text);

}  // namespace core::index::writeback
