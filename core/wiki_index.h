#pragma once
// WikiIndex: the handle of one opened wiki: its root folder, the connection
// pool on root/.index/wiki.db, and the lock-guarded set of page files written
// through it. Operations take it by const reference and may run on several
// threads; each checks out its own connection. Nothing in the handle changes
// after the open except the written-paths set and the pool's bookkeeping.
//
// The process-wide handle (shared_wiki) is opened on first use and lives
// until the process ends; it is never closed.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "core/index/index_pool.h"
#include "core/records/wiki_error.h"

namespace core {

// The context message the command line puts in front of a shared_wiki failure.
inline constexpr std::string_view kOpenWikiIndexContext = "failed to open wiki index";

class WikiIndex {
 public:
  WikiIndex(std::filesystem::path root, std::unique_ptr<index::IndexPool> pool)
      : root_(std::move(root)), pool_(std::move(pool)) {}
  WikiIndex(const WikiIndex&) = delete;
  WikiIndex& operator=(const WikiIndex&) = delete;

  // The wiki root given to the open; page ids are relative to it.
  const std::filesystem::path& root() const { return root_; }
  // The pool, shared by all users of the handle (thread-safe).
  index::IndexPool& pool() const { return *pool_; }

  // Page writers record a file's full path here before they write it; the
  // lock is held for the insertion only.
  void record_written_path(const std::filesystem::path& path) const;
  // A copy of the recorded paths.
  std::set<std::filesystem::path> written_paths() const;

 private:
  const std::filesystem::path root_;
  const std::unique_ptr<index::IndexPool> pool_;
  mutable std::mutex written_mu_;
  mutable std::set<std::filesystem::path> written_paths_;
};

// Opens the index of the wiki at `root`: creates the root and root/.index
// (Io), builds the pool (Other "pool init: {pool error}"), checks out one
// connection (Pool), runs the migrations (Sql or Migration) and stores the
// root as the meta key wiki_root (Sql; skipped when the stored value is the
// same). Any connection opened is closed again on failure.
[[nodiscard]] records::WikiResult<std::unique_ptr<WikiIndex>> open_index(const std::filesystem::path& root,
                                                                         const index::PoolOptions& options = {});

// The process-wide handle's initialisation: resolves the root (a failure
// becomes Io "Could not find home directory"), creates the content folders
// (result ignored) and opens the index there.
[[nodiscard]] records::WikiResult<std::unique_ptr<WikiIndex>> init_shared_wiki();

// The process-wide handle, opened by init_shared_wiki on the first successful
// call; later calls return the same handle. A failed open stores nothing, so
// the next call tries again. The caller adds kOpenWikiIndexContext to an
// error. The pointer is never null and stays valid until the process ends.
[[nodiscard]] records::WikiResult<const WikiIndex*> shared_wiki();

// A once-initialised slot for a handle: the first successful opener result is
// kept and returned by every later get(); concurrent first callers wait for
// the one that runs the opener; a failure is returned and nothing is kept.
// shared_wiki is one process-wide slot; tests use their own.
class WikiIndexSlot {
 public:
  using Opener = std::function<records::WikiResult<std::unique_ptr<WikiIndex>>()>;
  explicit WikiIndexSlot(Opener opener) : opener_(std::move(opener)) {}
  WikiIndexSlot(const WikiIndexSlot&) = delete;
  WikiIndexSlot& operator=(const WikiIndexSlot&) = delete;

  [[nodiscard]] records::WikiResult<const WikiIndex*> get();

 private:
  Opener opener_;
  std::mutex init_mu_;
  std::unique_ptr<WikiIndex> owned_;
  std::atomic<const WikiIndex*> handle_{nullptr};
};

}  // namespace core
