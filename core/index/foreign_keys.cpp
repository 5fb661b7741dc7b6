#include "core/index/foreign_keys.h"

namespace core::index {

base::WikiResult<bool> foreign_keys_on(sqlite::Connection& conn) {
  auto stmt = conn.prepare("PRAGMA foreign_keys");
  if (!stmt) return base::fail(stmt.error());
  auto row = stmt->step();
  if (!row) return base::fail(row.error());
  return *row && stmt->column_int64(0) == 1;
}

ForeignKeysOff::ForeignKeysOff(sqlite::Connection& conn) : conn_(conn) {
  if (!conn_.execute("PRAGMA foreign_keys = OFF")) return;
  auto on = foreign_keys_on(conn_);
  off_ = on && !*on;
}

ForeignKeysOff::~ForeignKeysOff() {
  // The switch is a no-op inside a transaction: none may outlive the object
  // on a connection that goes back to the pool.
  if (sqlite3_get_autocommit(conn_.raw()) == 0) (void)conn_.execute("ROLLBACK");
  (void)conn_.execute("PRAGMA foreign_keys = ON");
}

}  // namespace core::index
