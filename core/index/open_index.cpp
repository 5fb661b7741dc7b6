#include "core/index/open_index.h"

#include <system_error>

#include "core/index/schema.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

using base::WikiError;
using base::WikiResult;

// Copies what it can without waiting for readers or writers.
constexpr std::string_view kCheckpointSql = "PRAGMA wal_checkpoint(PASSIVE)";

WikiResult<void> create_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());
  return {};
}

// Writes wiki_root unless it already holds this root, so that opening an
// unchanged wiki takes no write lock.
WikiResult<void> store_wiki_root(sqlite::Connection& conn, const std::string& root_text) {
  auto stored = index::get_meta(conn, index::kMetaWikiRoot);
  if (stored && *stored == root_text) return {};
  return index::set_meta(conn, index::kMetaWikiRoot, root_text);
}

// An index that cannot be written is used only when no migration is due.
WikiResult<void> require_current_schema(sqlite::Connection& conn, const std::filesystem::path& root) {
  const std::optional<std::string> stored = index::read_schema_version(conn);
  if (stored && index::parse_schema_version(*stored) >= index::latest_schema_version()) return {};
  return base::fail(
      WikiError::other("the wiki is read-only and its index needs an upgrade first: " + path_to_display(root)));
}

}  // namespace

WikiResult<std::unique_ptr<WikiIndex>> open_index(const std::filesystem::path& root,
                                                  const sqlite::PoolOptions& options) {
  if (auto r = create_dirs(root); !r) return base::fail(r.error());
  const std::filesystem::path index_dir = root / kIndexDirName;
  if (auto r = create_dirs(index_dir); !r) return base::fail(r.error());

  auto pool = sqlite::IndexPool::open(index_dir / kIndexFileName, options);
  if (!pool) return base::fail(WikiError::other("pool init: " + pool.error().text));
  {
    auto conn = (*pool)->checkout();
    if (!conn) return base::fail(conn.error());
    if ((*pool)->read_only()) {
      // Readers can use an index they cannot write as it stands, unless its
      // schema is older than this program's.
      if (auto r = require_current_schema(**conn, root); !r) return base::fail(r.error());
    } else {
      if (auto r = index::run_migrations(**conn); !r) return base::fail(r.error());
      if (auto r = store_wiki_root(**conn, path_to_display(root)); !r) return base::fail(r.error());
    }
  }
  return std::make_unique<WikiIndex>(root, std::move(*pool));
}

WikiResult<std::unique_ptr<WikiIndex>> init_shared_wiki(const RootOverride& given) {
  auto root = resolve_wiki_root(given);
  if (!root) return base::fail(root.error().to_wiki_error());
  (void)ensure_wiki_dirs(given);
  return open_index(*root);
}

namespace {

WikiIndexSlot& shared_slot() {
  // Never destroyed: the handle and its connections live until the process ends.
  static WikiIndexSlot* const slot = new WikiIndexSlot();
  return *slot;
}

}  // namespace

WikiResult<const WikiIndex*> shared_wiki(const RootOverride& given) {
  return shared_slot().get([&] { return init_shared_wiki(given); });
}

const WikiIndex* opened_shared_wiki() { return shared_slot().opened(); }

WikiResult<void> checkpoint_written_index(const WikiIndex& wiki) {
  if (wiki.pool().committed_writes() == 0) return {};
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  return (*conn)->execute(kCheckpointSql);
}

}  // namespace core::index
