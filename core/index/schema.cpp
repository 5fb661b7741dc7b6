/*
 * Brings a wiki index database to the current schema by running embedded SQL scripts in ascending
 * version order. run_migrations makes sure `meta` exists, reads the stored version once and hands
 * each newer script to apply_migration, which checks the version again under its own transaction
 * before running it. The scripts come from a list built once from the embedded table, and progress
 * lives only in the `schema_version` row of `meta`. The remaining functions read, write and delete
 * single `meta` rows.
 */
#include "core/index/schema.h"

#include <charconv>

#include <fmt/format.h>

#include "core/index/embedded_migrations.h"

namespace core::index {
namespace {

// Parses the leading digits: "0004_workflows" gives 4. A name without them, or with a number too
// large for int64_t, gives 0, which a new database skips because its version already counts as 0.
int64_t version_from_name(std::string_view name) {
  int64_t version = 0;
  size_t digits = name.find_first_not_of("0123456789");
  std::from_chars(name.data(), name.data() + (digits == std::string_view::npos ? name.size() : digits), version);
  return version;
}

int64_t stored_version(sqlite::Connection& conn) {
  auto text = read_schema_version(conn);
  return text ? parse_schema_version(*text) : 0;
}

// Applies one migration inside its own write transaction, unless the stored
// version already covers it.
base::WikiResult<void> apply_migration(sqlite::Connection& conn, const Migration& migration) {
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return base::fail(tx.error());
  // The caller's version was read before this transaction began, so another process may have moved
  // it since. Committing here ends a transaction that changed nothing.
  if (stored_version(conn) >= migration.version) return tx->commit();
  if (auto script = conn.execute(migration.sql); !script) {
    return base::fail(
        base::WikiError::migration(fmt::format("migration {} failed: {}", migration.version, script.error().text)));
  }
  // Written in the script's transaction, so schema and recorded version change together or not at
  // all.
  if (auto r = set_meta(conn, kMetaSchemaVersion, std::to_string(migration.version)); !r) return r;
  return tx->commit();
}

}  // namespace

const std::vector<Migration>& schema_migrations() {
  static const std::vector<Migration> kMigrations = [] {
    std::vector<Migration> out;
    for (const EmbeddedMigration& m : embedded_migrations()) out.push_back({version_from_name(m.name), m.name, m.sql});
    return out;
  }();
  return kMigrations;
}

int64_t latest_schema_version() {
  const auto& all = schema_migrations();
  // Relies on the embedded list being in ascending order.
  return all.empty() ? 0 : all.back().version;
}

std::optional<std::string> read_schema_version(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT value FROM meta WHERE key = 'schema_version'");
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  // A TEXT column turns numbers into text on insert but keeps a blob a blob; such a value counts
  // as no version.
  if (!row || !*row || stmt->column_type(0) != SQLITE_TEXT) return std::nullopt;
  return stmt->column_text(0);
}

int64_t parse_schema_version(std::string_view text) {
  std::string_view digits = text;
  // Drops one sign only: "+-3" leaves "-3", which fails the digit check. Empty text also returns
  // there, before text.front() is used.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  // from_chars takes a "-" but not a "+".
  std::string_view number = text.front() == '+' ? digits : text;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return 0;
  return value;
}

base::WikiResult<void> run_migrations(sqlite::Connection& conn) { return run_migrations(conn, schema_migrations()); }

base::WikiResult<void> run_migrations(sqlite::Connection& conn, std::span<const Migration> migrations) {
  if (auto r = conn.execute("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"); !r) {
    return r;
  }
  const int64_t current = stored_version(conn);
  for (const Migration& migration : migrations) {
    if (migration.version <= current) continue;
    if (auto r = apply_migration(conn, migration); !r) return r;
  }
  return {};
}

base::WikiResult<void> set_meta(sqlite::Connection& conn, std::string_view key, std::string_view value) {
  auto stmt = conn.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
  if (!stmt) return base::fail(stmt.error());
  if (auto r = stmt->bind(1, key); !r) return r;
  if (auto r = stmt->bind(2, value); !r) return r;
  return stmt->run();
}

base::WikiResult<void> delete_meta(sqlite::Connection& conn, std::string_view key) {
  auto stmt = conn.prepare("DELETE FROM meta WHERE key = ?");
  if (!stmt) return base::fail(stmt.error());
  if (auto r = stmt->bind(1, key); !r) return r;
  return stmt->run();
}

base::WikiResult<std::optional<std::string>> get_meta(sqlite::Connection& conn, std::string_view key) {
  auto stmt = conn.prepare("SELECT value FROM meta WHERE key = ?");
  if (!stmt) return base::fail(stmt.error());
  if (auto r = stmt->bind(1, key); !r) return base::fail(r.error());
  auto row = stmt->step();
  if (!row) return base::fail(row.error());
  // No row is a success with an empty optional, distinct from a failed read.
  if (!*row) return std::optional<std::string>();
  return stmt->optional_text("value");
}

}  // namespace core::index
