#pragma once
// Damage to the index database: pages or a header that were overwritten, a
// file cut short. The database's own quick check finds it; the doctor
// reports it, and the full rebuild sets a damaged file aside and starts
// afresh from the page files.

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/wiki_error.h"
#include "core/sqlite/sqlite_db.h"
#include "core/wiki_index.h"

namespace core::index {

// What PRAGMA quick_check finds wrong with the database of `conn`: none when
// it finds it sound; else its first finding, or SQLite's error when the
// damage keeps the check itself from running ("database disk image is
// malformed", "file is not a database"). A locked database is no damage:
// none then.
std::optional<std::string> find_index_damage(sqlite::Connection& conn);

// The same for the handle's database. Fails with Pool.
[[nodiscard]] base::WikiResult<std::optional<std::string>> find_index_damage(const WikiIndex& wiki);

}  // namespace core::index
