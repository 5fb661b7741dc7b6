#include "core/wiki_index.h"

#include <system_error>

#include "core/index/schema.h"
#include "core/wiki_root.h"

namespace core {
namespace {

using records::WikiError;
using records::WikiResult;

WikiResult<void> create_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return records::fail(OsError::from_error_code(ec).to_wiki_error());
  return {};
}

// Writes wiki_root unless it already holds this root, so that opening an
// unchanged wiki takes no write lock.
WikiResult<void> store_wiki_root(index::Connection& conn, const std::string& root_text) {
  auto stored = index::get_meta(conn, index::kMetaWikiRoot);
  if (stored && *stored == root_text) return {};
  return index::set_meta(conn, index::kMetaWikiRoot, root_text);
}

}  // namespace

void WikiIndex::record_written_path(const std::filesystem::path& path) const {
  std::lock_guard lock(written_mu_);
  written_paths_.insert(path);
}

std::set<std::filesystem::path> WikiIndex::written_paths() const {
  std::lock_guard lock(written_mu_);
  return written_paths_;
}

WikiResult<std::unique_ptr<WikiIndex>> open_index(const std::filesystem::path& root,
                                                  const index::PoolOptions& options) {
  if (auto r = create_dirs(root); !r) return records::fail(r.error());
  const std::filesystem::path index_dir = root / kIndexDirName;
  if (auto r = create_dirs(index_dir); !r) return records::fail(r.error());

  auto pool = index::IndexPool::open(index_dir / kIndexFileName, options);
  if (!pool) return records::fail(WikiError::other("pool init: " + pool.error().text));
  {
    auto conn = (*pool)->checkout();
    if (!conn) return records::fail(conn.error());
    if (auto r = index::run_migrations(**conn); !r) return records::fail(r.error());
    if (auto r = store_wiki_root(**conn, path_to_display(root)); !r) return records::fail(r.error());
  }
  return std::make_unique<WikiIndex>(root, std::move(*pool));
}

WikiResult<std::unique_ptr<WikiIndex>> init_shared_wiki() {
  auto root = resolve_wiki_root();
  if (!root) return records::fail(root.error().to_wiki_error());
  (void)ensure_wiki_dirs();
  return open_index(*root);
}

WikiResult<const WikiIndex*> WikiIndexSlot::get() {
  if (const WikiIndex* handle = handle_.load(std::memory_order_acquire)) return handle;
  std::lock_guard lock(init_mu_);
  if (const WikiIndex* handle = handle_.load(std::memory_order_acquire)) return handle;
  auto opened = opener_();
  if (!opened) return records::fail(opened.error());
  owned_ = std::move(*opened);
  handle_.store(owned_.get(), std::memory_order_release);
  return owned_.get();
}

WikiResult<const WikiIndex*> shared_wiki() {
  // Never destroyed: the handle and its connections live until the process ends.
  static WikiIndexSlot* const slot = new WikiIndexSlot(init_shared_wiki);
  return slot->get();
}

}  // namespace core
