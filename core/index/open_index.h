#pragma once
// Opening a wiki's index: the folders, the connection pool on
// root/.index/wiki.db, the schema migrations and the wiki_root meta key; and
// the process-wide handle that every command shares. The process-wide handle
// is opened on first use and lives until the process ends; it is never
// closed.

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/sqlite/index_pool.h"
#include "core/wiki_index.h"
#include "core/wiki_root.h"

namespace core::index {

// The context message the command line puts in front of a shared_wiki failure.
inline constexpr std::string_view kOpenWikiIndexContext = "failed to open wiki index";

// Opens the index of the wiki at `root`: creates the root and root/.index
// (Io), builds the pool (Other "pool init: {pool error}"), checks out one
// connection (Pool), runs the migrations (Sql or Migration) and stores the
// root as the meta key wiki_root (Sql; skipped when the stored value is the
// same). Any connection opened is closed again on failure.
//
// A database file that can only be read (a wiki on read-only media, or
// without write permission; a write-ahead log beside it is fine) is opened
// read-only: nothing is migrated or stored, and the handle's read_only() is
// true, so that readers work and writers refuse. When such an index would
// need a migration the open fails with Other "the wiki is read-only and its
// index needs an upgrade first: {root}".
[[nodiscard]] base::WikiResult<std::unique_ptr<WikiIndex>> open_index(const std::filesystem::path& root,
                                                                      const sqlite::PoolOptions& options = {});

// The process-wide handle's initialisation: resolves the root with `given`
// (resolve_wiki_root; a failure becomes Io "Could not find home directory"),
// creates the content folders (result ignored) and opens the index there.
[[nodiscard]] base::WikiResult<std::unique_ptr<WikiIndex>> init_shared_wiki(const RootOverride& given = std::nullopt);

// The process-wide handle, opened by init_shared_wiki(given) on the first
// successful call; later calls return the same handle, whatever root they
// name (a process works on one wiki). A failed open stores nothing, so the
// next call tries again. The caller adds kOpenWikiIndexContext to an error.
// The pointer is never null and stays valid until the process ends.
[[nodiscard]] base::WikiResult<const WikiIndex*> shared_wiki(const RootOverride& given = std::nullopt);

// The process-wide handle when shared_wiki has opened it, else null.
const WikiIndex* opened_shared_wiki();

// When the handle's connections have committed writes, copies the write-ahead
// log into the database file (a checkpoint that waits for no one), so that
// wiki.db alone holds the whole index, as a copy of it for a backup expects.
// Frames that a reader of another process still needs stay in the log for a
// later checkpoint. Call with every connection back in the pool. Fails with
// Pool or Sql; the index is whole either way (the log holds what is not
// copied).
[[nodiscard]] base::WikiResult<void> checkpoint_written_index(const WikiIndex& wiki);

}  // namespace core::index
