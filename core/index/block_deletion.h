#pragma once
// Deleting pages with their blocks without the schema's per-row full-text
// scans. The triggers blocks_ad ("DELETE FROM fts WHERE block_id = old.id")
// and blocks_au (an UPDATE of fts by block_id, fired when deleting a parent
// block sets its children's parent_id to NULL) cannot use an index, since
// fts.block_id is UNINDEXED: each fired trigger reads the whole full-text
// table, so replacing a page of k blocks costs about 2k scans of it.
//
// delete_pages does the same deletions with the two triggers set aside
// inside the caller's transaction: the full-text rows of the doomed blocks go
// in one scan, then the blocks and pages, then the triggers are created again
// from their stored text. The result equals deleting with the triggers; the
// schema is unchanged after the transaction, and a rollback restores it.
// Where the equality could not be shown (a trigger whose text differs from
// the schema's, or a doomed block whose child lies in a page that stays) the
// plain deletes run with the triggers in place.

#include <string>
#include <string_view>
#include <vector>

#include "core/index/sqlite_db.h"

namespace core::index {

// Deletes the pages `page_ids` (a JSON array of texts, as json_array_of_texts
// makes it) together with their blocks and everything the schema's cascades
// and triggers remove with them. An id without a page is no error. Must run
// inside a write transaction, with no other statement of the connection
// active; on failure (Sql) the caller rolls back.
[[nodiscard]] WikiResult<void> delete_pages(Connection& conn, std::string_view page_ids);

// The texts as a JSON array, for SQLite's json_each.
std::string json_array_of_texts(const std::vector<std::string>& texts);

}  // namespace core::index
