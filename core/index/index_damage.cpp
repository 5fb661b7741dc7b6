#include "core/index/index_damage.h"

#include <system_error>
#include <utility>

#include "core/index/write_lock.h"
#include "core/wiki_root.h"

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

base::WikiResult<std::optional<SetAsideIndex>> set_aside_damaged_index(const std::filesystem::path& root,
                                                                       const base::Clock& clock) {
  namespace fs = std::filesystem;
  const fs::path folder = root / kIndexDirName;
  const fs::path database = folder / kIndexFileName;
  std::error_code ec;
  if (!fs::exists(database, ec)) return std::optional<SetAsideIndex>();
  auto lock = lock_wiki_for_writing(root);
  if (!lock) return base::fail(lock.error());
  std::optional<std::string> damage;
  {
    auto conn = sqlite::Connection::open(database.string(), /*create=*/false);
    damage = conn ? find_index_damage(**conn) : std::optional<std::string>(conn.error().text);
  }
  if (!damage) return std::optional<SetAsideIndex>();

  const std::string stamp = std::to_string(clock.now_unix_seconds());
  fs::path aside = folder / (std::string(kIndexFileName) + ".damaged-" + stamp);
  for (int n = 2; fs::exists(aside, ec) || fs::exists(aside.string() + "-wal", ec); ++n) {
    aside = folder / (std::string(kIndexFileName) + ".damaged-" + stamp + "-" + std::to_string(n));
  }
  // The side files first: a database without its log is the older state,
  // never a log applied to another database.
  for (const char* side : {"-wal", "-shm"}) {
    const fs::path from = database.string() + side;
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, aside.string() + side, ec);
    if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());
  }
  fs::rename(database, aside, ec);
  if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());
  return std::optional<SetAsideIndex>(SetAsideIndex{std::move(aside), std::move(*damage)});
}

}  // namespace core::index
