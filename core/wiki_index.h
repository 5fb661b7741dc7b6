#pragma once
// WikiIndex: the handle of one opened wiki: its root folder, the connection
// pool on root/.index/wiki.db, the lock-guarded set of page files written
// through it, and the clock of its time stamps. Operations take it by const
// reference and may run on several threads; each checks out its own
// connection. Nothing in the handle changes after the open except the
// written-paths set, the pool's bookkeeping and a clock set by a test.
//
// Opening a wiki (folders, pool, migrations) and the process-wide handle
// live in core/index/open_index.h.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/wiki_error.h"
#include "core/sqlite/index_pool.h"

namespace core {

class WikiIndex {
 public:
  WikiIndex(std::filesystem::path root, std::unique_ptr<sqlite::IndexPool> pool)
      : root_(std::move(root)), pool_(std::move(pool)) {}
  WikiIndex(const WikiIndex&) = delete;
  WikiIndex& operator=(const WikiIndex&) = delete;

  // The wiki root given to the open; page ids are relative to it.
  const std::filesystem::path& root() const { return root_; }
  // The pool, shared by all users of the handle (thread-safe).
  sqlite::IndexPool& pool() const { return *pool_; }

  // Whether the index could only be opened for reading (its database file
  // cannot be written: a read-only file system, no write permission).
  // Readers work as usual; writers refuse up front with require_writable().
  bool read_only() const { return pool_->read_only(); }
  // Succeeds for a writable wiki; fails with Other "the wiki is read-only:
  // {root}" for a read-only one.
  [[nodiscard]] base::WikiResult<void> require_writable() const;

  // The clock of every time stamp the wiki's operations write: the system
  // clock unless set_clock chose another.
  const base::Clock& clock() const { return *clock_.load(std::memory_order_acquire); }
  // Replaces the clock (tests fix time with a base::FakeClock); `clock` must
  // outlive the handle's use of it.
  void set_clock(const base::Clock& clock) { clock_.store(&clock, std::memory_order_release); }

  // Page writers record a file's full path here before they write it; the
  // lock is held for the insertion only.
  void record_written_path(const std::filesystem::path& path) const;
  // A copy of the recorded paths.
  std::set<std::filesystem::path> written_paths() const;

 private:
  const std::filesystem::path root_;
  const std::unique_ptr<sqlite::IndexPool> pool_;
  std::atomic<const base::Clock*> clock_{&base::Clock::system()};
  mutable std::mutex written_mu_;
  mutable std::set<std::filesystem::path> written_paths_;
};

// The refusal of a writer on the wiki at `root` that cannot be written:
// Other "the wiki is read-only: {root}".
base::WikiError read_only_wiki_error(const std::filesystem::path& root);

// A once-initialised slot for a handle: the first successful opener result is
// kept and returned by every later get(); concurrent first callers wait for
// the one that runs the opener; a failure is returned and nothing is kept.
// index::shared_wiki is one process-wide slot; tests use their own.
class WikiIndexSlot {
 public:
  using Opener = std::function<base::WikiResult<std::unique_ptr<WikiIndex>>()>;
  // A slot opened only through get(opener).
  WikiIndexSlot() = default;
  explicit WikiIndexSlot(Opener opener) : opener_(std::move(opener)) {}
  WikiIndexSlot(const WikiIndexSlot&) = delete;
  WikiIndexSlot& operator=(const WikiIndexSlot&) = delete;

  // get(the opener given at construction).
  [[nodiscard]] base::WikiResult<const WikiIndex*> get() { return get(opener_); }
  // The kept handle, or when there is none yet the result of `opener`.
  [[nodiscard]] base::WikiResult<const WikiIndex*> get(const Opener& opener);
  // The handle when an earlier get() opened it, else null; never opens.
  const WikiIndex* opened() const { return handle_.load(std::memory_order_acquire); }

 private:
  Opener opener_;
  std::mutex init_mu_;
  std::unique_ptr<WikiIndex> owned_;
  std::atomic<const WikiIndex*> handle_{nullptr};
};

}  // namespace core
