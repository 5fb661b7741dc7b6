#include "core/sqlite/scoped_pragma.h"

#include <utility>

namespace core::sqlite {
namespace {

// Values that SQLite reports in a form it does not take back: secure_delete
// reads 2 for FAST but sets a number as a boolean (2 would be ON).
struct SetAs {
  std::string_view name;
  std::string_view read;
  std::string_view set;
};
constexpr SetAs kSetAs[] = {{"secure_delete", "2", "FAST"}};

std::string restore_text(std::string_view name, std::string read) {
  for (const SetAs& row : kSetAs) {
    // Both name and value must match: "2" read from secure_delete becomes "FAST", while "2" from
    // another setting goes back as "2".
    if (row.name == name && row.read == read) return std::string(row.set);
  }
  return read;
}

}  // namespace

WikiResult<std::optional<std::string>> pragma_value(Connection& conn, std::string_view name) {
  auto stmt = conn.prepare("PRAGMA " + std::string(name));
  if (!stmt) return base::fail(std::move(stmt.error()));
  auto row = stmt->step();
  if (!row) return base::fail(std::move(row.error()));
  // The row test comes first because column 0 can be read only while the statement stands on a
  // row.
  if (!*row || stmt->column_is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

ScopedPragma::ScopedPragma(Connection& conn, std::string_view name, std::string_view value, Restore restore)
    : conn_(conn), name_(name), restore_(restore) {
  auto previous = pragma_value(conn_, name_);
  if (!previous || !*previous) return;
  previous_ = restore_text(name_, std::move(**previous));
  (void)conn_.execute("PRAGMA " + name_ + " = " + std::string(value));
}

ScopedPragma::~ScopedPragma() {
  if (!previous_) return;
  // The rollback must precede the assignment, which SQLite would otherwise ignore without an
  // error.
  if (restore_ == Restore::OutsideTransaction && conn_.in_transaction()) (void)conn_.execute("ROLLBACK");
  (void)conn_.execute("PRAGMA " + name_ + " = " + *previous_);
}

std::optional<std::string> ScopedPragma::current() const {
  auto value = pragma_value(conn_, name_);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace core::sqlite
