#include "core/index/index_emptying.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/block_deletion.h"
#include "core/index/block_triggers.h"
#include "core/sqlite/scoped_pragma.h"

namespace core::index {
namespace {

// The plain emptying, foreign keys on. With the full-text table empty first,
// the triggers that the deletions of blocks fire have nothing to find (and
// delete_all_pages sets them aside).
constexpr std::array<std::string_view, 3> kEmptyTablesSql = {"DELETE FROM fts", "DELETE FROM refs",
                                                             "DELETE FROM properties"};

// The full-text table as the schema creates it (sqlite_master keeps it
// without "IF NOT EXISTS"), white space collapsed. Do not rename.
constexpr std::string_view kFtsSql =
    "CREATE VIRTUAL TABLE fts USING fts5( block_id UNINDEXED, page_id UNINDEXED, content, page_title, tags, tokenize "
    "= 'porter unicode61' )";

// Every foreign key whose parent is one of the emptied tables or their
// cascade children, as "child|parent|column|on delete", sorted: the cascades
// done by hand below are these and no others.
constexpr std::string_view kForeignKeysSql =
    "SELECT group_concat(k, ';') FROM (SELECT m.name || '|' || f.\"table\" || '|' || f.\"from\" || '|' || "
    "f.on_delete AS k FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) f WHERE m.type = 'table' AND "
    "f.\"table\" IN ('pages', 'blocks', 'refs', 'properties', 'block_meta', 'review_history') ORDER BY k)";
constexpr std::string_view kKnownForeignKeys =
    "block_meta|blocks|block_id|CASCADE;blocks|blocks|parent_id|SET NULL;blocks|pages|page_id|CASCADE;"
    "properties|blocks|block_id|CASCADE;refs|blocks|src_block|CASCADE;review_history|blocks|block_id|CASCADE";

// Triggers on the emptied tables other than the schema's three on blocks
// (whose texts set_triggers_aside checks).
constexpr std::string_view kOtherTriggersSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name IN ('pages', 'blocks', 'refs', "
    "'properties', 'block_meta', 'review_history', 'fts') AND name NOT IN ('blocks_ai', 'blocks_ad', 'blocks_au')";

// The emptying with foreign keys off: what the cascades of deleting every
// page and block remove, removed by hand, then each table cleared whole.
// Dropping the full-text table and creating it again gives the empty table
// that deleting its rows gives (same definition, rows numbered from 1 again)
// without reading them; it is done only when the table has the schema's form
// and keeps no setting but its version. The blocks triggers are set aside
// (with foreign keys off no block is updated, and the full-text table is
// empty when blocks go). The reference ids keep counting where they were.
constexpr std::array<std::string_view, 6> kClearSql = {
    "DELETE FROM refs",
    "DELETE FROM properties",
    "DELETE FROM block_meta WHERE block_id IN (SELECT id FROM blocks)",
    "DELETE FROM review_history WHERE block_id IN (SELECT id FROM blocks)",
    "DELETE FROM blocks",
    "DELETE FROM pages",
};

base::WikiResult<std::optional<std::string>> single_text(sqlite::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  auto row = stmt->step();
  if (!row) return base::fail(row.error());
  if (!*row || stmt->column_type(0) == SQLITE_NULL) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

// True when the foreign keys and triggers are the schema's own.
base::WikiResult<bool> schema_is_known(sqlite::Connection& conn) {
  auto keys = single_text(conn, kForeignKeysSql);
  if (!keys) return base::fail(keys.error());
  if (!*keys || **keys != kKnownForeignKeys) return false;
  auto triggers = single_text(conn, kOtherTriggersSql);
  if (!triggers) return base::fail(triggers.error());
  return *triggers && **triggers == "0";
}

// The stored text of the full-text table when it has the schema's form and
// no stored setting but its version; none otherwise.
base::WikiResult<std::optional<std::string>> recreatable_fts(sqlite::Connection& conn) {
  auto sql = single_text(conn, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'fts'");
  if (!sql) return base::fail(sql.error());
  if (!*sql || collapse_blanks(**sql) != kFtsSql) return std::optional<std::string>();
  auto settings = single_text(conn, "SELECT COUNT(*) FROM fts_config WHERE k <> 'version'");
  if (!settings) return base::fail(settings.error());
  if (!*settings || **settings != "0") return std::optional<std::string>();
  return sql;
}

base::WikiResult<void> empty_checked(sqlite::Connection& conn) {
  auto txn = sqlite::Transaction::begin(conn);
  if (!txn) return base::fail(txn.error());
  for (std::string_view sql : kEmptyTablesSql) {
    if (auto r = conn.execute(sql); !r) return r;
  }
  if (auto r = delete_all_pages(conn); !r) return r;
  return txn->commit();
}

// Empties the tables with the connection's foreign keys off; false, with
// nothing changed, when the schema is not the known one.
base::WikiResult<bool> empty_unchecked(sqlite::Connection& conn) {
  auto txn = sqlite::Transaction::begin(conn);
  if (!txn) return base::fail(txn.error());
  auto known = schema_is_known(conn);
  if (!known) return base::fail(known.error());
  if (!*known) return false;
  auto aside = set_triggers_aside(conn, {BlockTrigger::Delete, BlockTrigger::Update});
  if (!aside) return base::fail(aside.error());
  if (!*aside) return false;
  // Created again from its stored text, so that the schema reads the same.
  auto fts_sql = recreatable_fts(conn);
  if (!fts_sql) return base::fail(fts_sql.error());
  if (*fts_sql) {
    if (auto r = conn.execute("DROP TABLE fts"); !r) return base::fail(r.error());
    if (auto r = conn.execute(**fts_sql); !r) return base::fail(r.error());
  } else if (auto r = conn.execute("DELETE FROM fts"); !r) {
    return base::fail(r.error());
  }
  for (std::string_view sql : kClearSql) {
    if (auto r = conn.execute(sql); !r) return base::fail(r.error());
  }
  if (auto r = restore_triggers(conn, **aside); !r) return base::fail(r.error());
  if (auto r = txn->commit(); !r) return base::fail(r.error());
  return true;
}

}  // namespace

base::WikiResult<void> empty_index_tables(sqlite::Connection& conn) {
  // With secure_delete on (as Debian builds SQLite), every page the emptying
  // frees is overwritten with zeros and written out, through the log and the
  // statement journals, before the rebuild fills it again with the same
  // index: measured on 10,000 pages, that was a third of the rebuild's
  // writes. FAST still zeros deleted content wherever that costs no extra
  // write.
  const sqlite::ScopedPragma fast_delete(conn, "secure_delete", "FAST");
  auto on = sqlite::pragma_value(conn, "foreign_keys");
  if (!on) return base::fail(on.error());
  // Without foreign keys the plain deletes cascade nothing: only a
  // connection that enforces them can take the fast path and keep the result.
  if (*on == "1" && !conn.in_transaction()) {
    // The switch works only outside a transaction.
    const sqlite::ScopedPragma keys_off(conn, "foreign_keys", "OFF", sqlite::ScopedPragma::Restore::OutsideTransaction);
    if (keys_off.current() == "0") {
      auto done = empty_unchecked(conn);
      if (!done) return base::fail(done.error());
      if (*done) return {};
    }
  }
  return empty_checked(conn);
}

}  // namespace core::index
