#pragma once
// Finding again a write that an earlier run of a page writer made: a run
// that stopped after the page file was replaced (a crash, a kill) left the
// page written but its caller without the outcome. The index may then hold
// another text of the page than its file: the commit step indexes before it
// renames, so a stop between the two leaves the index ahead of the file, and
// an index written by an older build or changed since can be behind it. A
// caller that kept the anchors the write was about to add asks here whether
// the page holds them; when it does the write landed, and the page is
// indexed again if the index holds another text of it, so that the caller
// can report the earlier result instead of writing a second time.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/index/writeback/page_commit.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

// Indexes the page whose file holds `text` (within kMaxPageBytes or
// refused) when the index holds another text of it or none; nothing when it
// holds this one. The caller holds the write lock. Fails with the refusal of
// the commit step ("cannot write {page}: ..."), Pool or Sql.
[[nodiscard]] base::WikiResult<void> index_if_behind(const WikiIndex& wiki, PageTarget target, std::string text);

// Takes the wiki's write lock and reads the page: true when it exists and
// every id of `ids` stands in it as an anchored block (an empty list: the
// page exists). The page is then indexed from its text when the index holds
// another text of it (or none). False, with nothing done, otherwise. Fails
// with the errors of resolve_page_target and read_page_text, Io when the
// write lock cannot be taken, the refusal of the commit step ("cannot write
// {page}: ...") when the index cannot take the text, Pool or Sql.
[[nodiscard]] base::WikiResult<bool> find_earlier_write(const WikiIndex& wiki, std::string_view page,
                                                        const std::vector<std::string>& ids);

}  // namespace core::index::writeback
