#pragma once
// The schema's three full-text triggers on `blocks` (blocks_ai, blocks_ad,
// blocks_au), and setting them aside inside a write transaction so that a
// bulk write can do their work set-based: the delete and update triggers
// read the whole full-text table for every row they fire on (fts.block_id is
// UNINDEXED), and the insert trigger runs two lookups per row and leaves the
// tags empty. A trigger is set aside only when its stored text is the one
// the schema creates, so that its effect is known; the caller re-creates it
// from its stored text before the transaction ends, and a rollback restores
// it in any case.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite/sqlite_db.h"

namespace core::index {

// The text with runs of blanks (space, tab, line ends) made one space and
// the blanks at both ends removed: schema texts compared this way.
std::string collapse_blanks(std::string_view text);

enum class BlockTrigger { Insert, Delete, Update };

// The stored texts of triggers that were dropped, to create them again.
struct TriggersAside {
  std::vector<std::string> create_sql;
};

// Drops the named triggers when every one of them exists with the schema's
// text (white space aside); none, with nothing dropped, otherwise. Fails
// with Sql. Precondition: inside a write transaction, no statement of the
// connection active.
[[nodiscard]] base::WikiResult<std::optional<TriggersAside>> set_triggers_aside(
    sqlite::Connection& conn, std::initializer_list<BlockTrigger> which);

// Creates the set-aside triggers again. Fails with Sql.
[[nodiscard]] base::WikiResult<void> restore_triggers(sqlite::Connection& conn, const TriggersAside& aside);

}  // namespace core::index
