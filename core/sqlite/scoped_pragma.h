#pragma once
// A connection setting changed for a scope. ScopedPragma reads the current
// value of a PRAGMA, sets another, and sets the value it read again when it
// goes, so that a connection goes back to its pool as it came, whatever the
// pool's settings are.

#include <optional>
#include <string>
#include <string_view>

#include "core/sqlite/sqlite_db.h"

namespace core::sqlite {

class ScopedPragma {
 public:
  enum class Restore {
    // The value read is set again as things stand.
    AsIs,
    // An open transaction is rolled back first: for settings that SQLite
    // ignores inside a transaction (foreign_keys). No transaction may then
    // outlive the guard.
    OutsideTransaction,
  };

  // Reads "PRAGMA <name>" and runs "PRAGMA <name> = <value>". When the
  // current value cannot be read, nothing is changed (and nothing set back);
  // a failing change is not reported: current() tells what holds. `name` and
  // `value` are texts of the program, never outside input.
  ScopedPragma(Connection& conn, std::string_view name, std::string_view value, Restore restore = Restore::AsIs);
  ~ScopedPragma();
  ScopedPragma(const ScopedPragma&) = delete;
  ScopedPragma& operator=(const ScopedPragma&) = delete;

  // The value as SQLite reports it now (a number for most settings: "0" for
  // OFF, "1" for FILE), read again; none when it cannot be read.
  std::optional<std::string> current() const;

 private:
  Connection& conn_;
  std::string name_;
  std::optional<std::string> previous_;
  Restore restore_;
};

// The value of "PRAGMA <name>" as text (the first column of its first row);
// none when it yields no row or a NULL. Fails with Sql.
[[nodiscard]] WikiResult<std::optional<std::string>> pragma_value(Connection& conn, std::string_view name);

}  // namespace core::sqlite
