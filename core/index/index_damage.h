#pragma once
// Damage to the index database: pages or a header that were overwritten, a
// file cut short. The database's own quick check finds it; the doctor
// reports it, and the full rebuild sets a damaged file aside and starts
// afresh from the page files.

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/clock.h"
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

// A damaged index database that was moved out of the way.
struct SetAsideIndex {
  std::filesystem::path file;  // where the database is now
  std::string damage;          // what find_index_damage found
};

// Before a full rebuild of the wiki at `root`, whose index must not be open
// in this process: when its database exists and is damaged, renames it,
// with its write-ahead log and shared-memory file, to
// root/.index/wiki.db.damaged-{Unix seconds of `clock`} (and "-2", "-3"... when that is
// taken), kept for recovery by hand, so that the rebuild starts from a new
// database. None when the database is sound or missing. Holds the wiki's
// write lock meanwhile. Fails with Io when the index folder, the lock or a
// rename fails (the database is then where it was).
// (No wiki is open yet, so the clock is a parameter: the system's by
// default.)
[[nodiscard]] base::WikiResult<std::optional<SetAsideIndex>> set_aside_damaged_index(
    const std::filesystem::path& root, const base::Clock& clock = base::Clock::system());

}  // namespace core::index
