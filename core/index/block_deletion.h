#pragma once
// Deleting pages with their blocks without the schema's per-row full-text
// scans: the triggers blocks_ad and blocks_au (block_triggers.h) read the
// whole full-text table each time they fire, and deleting a block fires
// blocks_ad for it and blocks_au for each child whose parent_id becomes NULL,
// so replacing a page of k blocks cost about 2k scans of that table.
//
// Here the full-text rows of the doomed blocks go in one scan, then the two
// triggers are set aside, the blocks (deepest first, so that no child is
// updated just before it goes) and pages are deleted, and the triggers are
// created again. The result equals deleting with the triggers. Where that
// could not be shown (a trigger whose text is not the schema's, or a doomed
// block whose child lies in a page that stays) the deletes run with the
// triggers in place.

#include <string_view>

#include "core/sqlite/sqlite_db.h"

namespace core::index {

// Deletes the pages `page_ids` (a JSON array of texts, json_lists.h) together with their blocks and everything the
// schema's cascades and triggers remove with them. An id without a page is no error. Must run inside a write
// transaction, with no other statement of the connection active; on failure (Sql) the caller rolls back.
[[nodiscard]] base::WikiResult<void> delete_pages(sqlite::Connection& conn, std::string_view page_ids);

// Deletes every page and every block, as "DELETE FROM pages" and "DELETE
// FROM blocks" do with the cascades and triggers. Same preconditions.
[[nodiscard]] base::WikiResult<void> delete_all_pages(sqlite::Connection& conn);

}  // namespace core::index
