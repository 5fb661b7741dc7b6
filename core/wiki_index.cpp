/*
 * Implements the write refusal of a read-only wiki, the mutex-guarded record of written paths, and
 * the slot that opens a handle once and shares it between threads.
 */
#include "core/wiki_index.h"

#include "core/wiki_root.h"

namespace core {

base::WikiError read_only_wiki_error(const std::filesystem::path& root) {
  return base::WikiError::other("the wiki is read-only: " + path_to_display(root));
}

base::WikiResult<void> WikiIndex::require_writable() const {
  if (!read_only()) return {};
  return base::fail(read_only_wiki_error(root_));
}

void WikiIndex::record_written_path(const std::filesystem::path& path) const {
  std::lock_guard lock(written_mu_);
  written_paths_.insert(path);
}

std::set<std::filesystem::path> WikiIndex::written_paths() const {
  std::lock_guard lock(written_mu_);
  return written_paths_;
}

base::WikiResult<const WikiIndex*> WikiIndexSlot::get(const Opener& opener) {
  // Lock-free path once the handle exists: this acquire load pairs with the release store below,
  // so the caller sees a fully built object.
  if (const WikiIndex* handle = handle_.load(std::memory_order_acquire)) return handle;
  std::lock_guard lock(init_mu_);
  // Another caller may have opened the handle while this one waited for the lock.
  if (const WikiIndex* handle = handle_.load(std::memory_order_acquire)) return handle;
  auto opened = opener();
  if (!opened) return base::fail(opened.error());
  owned_ = std::move(*opened);
  handle_.store(owned_.get(), std::memory_order_release);
  return owned_.get();
}

}  // namespace core
