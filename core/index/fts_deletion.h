#pragma once
// Deleting the full-text rows of a few pages' blocks without reading the
// whole full-text table. fts.block_id is UNINDEXED, so "DELETE FROM fts
// WHERE block_id IN (...)" reads every row of the table (about 0.25 s at
// 445,000 blocks) even for one page. Every full-text row of a block carries
// its page's title in the indexed column page_title, so a phrase match on
// the title finds the page's rows among a few others; they are checked
// against the page id and the block ids exactly.

#include <string_view>

#include "core/base/wiki_error.h"
#include "core/sqlite/sqlite_db.h"

namespace core::index {

// Pages up to which the title match is tried; larger sets take one scan.
inline constexpr size_t kMaxPagesMatchedByTitle = 4;

// Deletes the full-text rows of the blocks of the pages `page_ids` (a JSON
// array of texts) found through their titles, and returns true, when that
// finds exactly one row for each of those blocks. Returns false, having
// deleted nothing, when it does not (more than kMaxPagesMatchedByTitle pages,
// a page without title tokens, blocks without page row, a full-text row
// elsewhere); the caller then deletes with the scan. Fails with Sql when a
// statement fails. Runs inside the caller's write transaction.
[[nodiscard]] base::WikiResult<bool> delete_fts_rows_by_title(sqlite::Connection& conn, std::string_view page_ids);

}  // namespace core::index
