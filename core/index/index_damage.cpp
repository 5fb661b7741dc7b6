#include "core/index/index_damage.h"

namespace core::index {
namespace {

// At most this many findings are looked for: the first one is reported.
constexpr std::string_view kQuickCheckSql = "PRAGMA quick_check(10)";
constexpr std::string_view kSoundResult = "ok";

// The report of a finding: SQLite prefixes it with the database's name.
std::string finding_text(std::string text) {
  constexpr std::string_view kPrefix = "*** in database main ***\n";
  if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
  return text;
}

// A check that could not run: damage unless the database was only locked.
std::optional<std::string> damage_of(const base::WikiError& error) {
  if (sqlite::is_busy_failure(error)) return std::nullopt;
  return error.text;
}

}  // namespace

std::optional<std::string> find_index_damage(sqlite::Connection& conn) {
  auto stmt = conn.prepare(kQuickCheckSql);
  if (!stmt) return damage_of(stmt.error());
  auto row = stmt->step();
  if (!row) return damage_of(row.error());
  if (!*row) return std::nullopt;
  std::string first = stmt->column_text(0);
  if (first == kSoundResult) return std::nullopt;
  return finding_text(std::move(first));
}

base::WikiResult<std::optional<std::string>> find_index_damage(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  return find_index_damage(**conn);
}

}  // namespace core::index
