#pragma once
// The index schema and its migration runner. The schema is built by numbered
// scripts (core/index/migrations/NNNN_name.sql, embedded at build time); the
// table `meta` records the number of the last applied script under
// kMetaSchemaVersion. Table, column and meta-key names are persistent
// formats: do not rename. A script, once released, never changes; a schema
// change is a new script.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite/sqlite_db.h"

namespace core::index {

inline constexpr std::string_view kMetaSchemaVersion = "schema_version";
inline constexpr std::string_view kMetaWikiRoot = "wiki_root";
// Present while pages have been written whose references' resolved flags
// are still to be decided (pending_resolution.h).
inline constexpr std::string_view kMetaResolutionPending = "refs_resolution_pending";

struct Migration {
  int64_t version;        // from the file name's leading digits
  std::string_view name;  // file name without ".sql"
  std::string_view sql;   // the script, run as one batch
};

// The embedded migrations in the order they apply (versions 1, 2, 3, 4).
const std::vector<Migration>& schema_migrations();
// The version of a database with every embedded migration applied.
int64_t latest_schema_version();

// Brings the database up to date: creates `meta` when missing (Sql on
// failure), reads the version once (a missing or malformed value counts as 0)
// and applies each newer migration in its own write transaction: script,
// then the new version in `meta`. A failing script is rolled back whole and
// reported as Migration "migration {version} failed: {SQLite message}"; other
// failures as Sql. A database already at (or above) the latest version costs
// one CREATE TABLE IF NOT EXISTS and one read. Migrations that another
// process applied meanwhile are skipped (the version is checked again inside
// each transaction).
[[nodiscard]] base::WikiResult<void> run_migrations(sqlite::Connection& conn);
// The same with a given list of migrations (in ascending version order).
[[nodiscard]] base::WikiResult<void> run_migrations(sqlite::Connection& conn, std::span<const Migration> migrations);

// The stored schema_version text; none when there is no row or the read fails.
std::optional<std::string> read_schema_version(sqlite::Connection& conn);
// A schema_version text as a signed 64-bit decimal ("+" or "-", then digits
// only); 0 for anything else, including a number that does not fit.
int64_t parse_schema_version(std::string_view text);

// INSERT OR REPLACE of one meta key. Fails with Sql.
[[nodiscard]] base::WikiResult<void> set_meta(sqlite::Connection& conn, std::string_view key, std::string_view value);
// Removes one meta key (no error when absent). Fails with Sql.
[[nodiscard]] base::WikiResult<void> delete_meta(sqlite::Connection& conn, std::string_view key);
// The value of one meta key, none when absent. Fails with Sql.
[[nodiscard]] base::WikiResult<std::optional<std::string>> get_meta(sqlite::Connection& conn, std::string_view key);

}  // namespace core::index
