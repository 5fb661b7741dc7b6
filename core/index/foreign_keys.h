#pragma once
// The connection's foreign-key enforcement, switched off for a bulk write
// whose rows are known to satisfy every foreign key. SQLite ignores the
// switch inside a transaction, so it is made before the transaction begins.

#include "core/sqlite/sqlite_db.h"

namespace core::index {

// Whether the connection enforces foreign keys. Fails with Sql.
[[nodiscard]] base::WikiResult<bool> foreign_keys_on(sqlite::Connection& conn);

// Switches the connection's foreign keys off for the object's life and on
// again afterwards. `off()` is false when the switch did not take (inside a
// transaction, or a failing statement). Precondition: the connection
// enforces foreign keys and is not inside a transaction; none may outlive
// the object (it is rolled back before the switch back).
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(sqlite::Connection& conn);
  ~ForeignKeysOff();
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;
  bool off() const { return off_; }

 private:
  sqlite::Connection& conn_;
  bool off_ = false;
};

}  // namespace core::index
