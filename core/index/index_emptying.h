#pragma once
// The full rebuild's emptying of the index: every row of fts, refs,
// properties, pages and blocks goes, and with them the provenance and review
// history rows of those blocks, as "DELETE FROM pages" and "DELETE FROM
// blocks" do through the schema's cascades. Nothing else is touched.
//
// The emptying runs in one transaction, full-text table first. With foreign
// keys enforced, SQLite deletes every block row by row (a lookup in each
// child table per block), and FTS5 tokenizes every row again to delete it;
// at 445,000 blocks that is about 15 s. When the schema is the one the
// migrations create (no other trigger or foreign key on these tables, the
// full-text table in its created form without stored settings), the
// connection's foreign keys are switched off around the transaction (the
// switch works only outside one), the cascades are done by hand, the
// full-text table is dropped and created again, and the tables are cleared
// whole: the same final rows in well under a second. Otherwise the plain
// deletes run with foreign keys on.

#include "core/sqlite/sqlite_db.h"

namespace core::index {

// Empties the tables as above. Fails with Sql, with nothing emptied then.
// Precondition: the connection is not inside a transaction and has no
// statement active. The connection's foreign-key setting is the same
// afterwards.
[[nodiscard]] base::WikiResult<void> empty_index_tables(sqlite::Connection& conn);

}  // namespace core::index
