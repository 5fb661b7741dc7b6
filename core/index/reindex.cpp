#include "core/index/reindex.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/index/index_emptying.h"
#include "core/index/page_rows.h"
#include "core/index/pending_resolution.h"
#include "core/index/planner_stats.h"
#include "core/index/prepare_pipeline.h"
#include "core/index/write_lock.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

using base::WikiError;
using base::WikiResult;
using records::ReindexReport;

// A batch is written and committed after this many pages or this long,
// whichever comes first, so that other writers get the database between
// batches (they wait up to the busy time-out).
constexpr size_t kBatchPages = 1000;
constexpr std::chrono::milliseconds kBatchTime{500};

void log_page_error(const std::filesystem::path& file, const WikiError& error) {
  base::log_event(base::LogLevel::Warning,
                  fmt::format("wiki upsert_page error for {}: {}", path_to_display(file), error.message()));
}

// Page id to stored content hash, for every page of the index.
WikiResult<std::unordered_map<std::string, std::string>> stored_hashes(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT id, content_hash FROM pages");
  if (!stmt) return base::fail(stmt.error());
  std::unordered_map<std::string, std::string> hashes;
  while (true) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) break;
    // A row that cannot be read is passed over (its page is then neither
    // compared nor removed).
    if (stmt->column_type(0) != SQLITE_TEXT) continue;
    std::string hash = stmt->column_type(1) == SQLITE_TEXT ? stmt->column_text(1) : std::string();
    hashes.emplace(stmt->column_text(0), std::move(hash));
  }
  return hashes;
}

struct Removal {
  uint64_t deleted = 0;
  uint64_t sheltering_errors = 0;  // unreadable entries that kept pages of the index
};

// Removes, in one transaction, the pages the walk did not see, except those
// under an entry it could not read.
WikiResult<Removal> remove_unseen_pages(sqlite::Connection& conn, const PageWalk& walk,
                                        const std::unordered_map<std::string, std::string>& stored) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(walk.files.size());
  for (const WalkedFile& file : walk.files) seen.insert(file.page_id);
  std::vector<std::string> unseen;
  std::unordered_set<std::string_view> sheltering;
  for (const auto& [id, hash] : stored) {
    if (seen.contains(id)) continue;
    if (auto prefix = sheltering_prefix(walk, id)) {
      sheltering.insert(*prefix);
      continue;
    }
    unseen.push_back(id);
  }
  Removal removal;
  for (std::string_view prefix : sheltering) {
    if (std::find(walk.unknown_entries.begin(), walk.unknown_entries.end(), prefix) != walk.unknown_entries.end()) {
      ++removal.sheltering_errors;
    }
  }
  if (unseen.empty()) return removal;
  std::sort(unseen.begin(), unseen.end());
  removal.deleted = unseen.size();
  auto txn = sqlite::Transaction::begin(conn);
  if (!txn) return base::fail(txn.error());
  PageBatch batch;
  for (std::string& id : unseen) batch.stage_remove(std::move(id));
  if (auto r = batch.flush(conn); !r) return base::fail(r.error());
  if (auto r = txn->commit(); !r) return base::fail(r.error());
  return removal;
}

// The writing side of a sync or rebuild: pages are staged in memory and
// written set-based, each batch in one transaction.
class BatchWriter {
 public:
  BatchWriter(sqlite::Connection& conn, ReindexReport& report) : conn_(conn), report_(report) {}

  // Stages the writing (or, when gone, the removal) of one page.
  void apply(const WalkedFile& file, PreparedFile prepared) {
    // A page id met twice (two paths that make one id) is written in order.
    if (batch_.is_staged(file.page_id)) commit();
    if (pending_.empty()) batch_started_ = std::chrono::steady_clock::now();
    Pending p{file.path, prepared.kind == PreparedFile::Kind::Changed, {}};
    if (p.changed) {
      p.counts = batch_.stage_replace(std::move(prepared.rows));
    } else {
      batch_.stage_remove(file.page_id);
    }
    pending_.push_back(std::move(p));
    if (pending_.size() >= kBatchPages || std::chrono::steady_clock::now() - batch_started_ >= kBatchTime) commit();
  }

  // Writes and commits the staged pages and counts their outcomes. A batch
  // that cannot be written or committed is rolled back and its pages count
  // as errors.
  void commit() {
    if (pending_.empty()) return;
    std::vector<Pending> pending = std::move(pending_);
    pending_.clear();
    auto outcomes = write_batch();
    for (size_t i = 0; i < pending.size(); ++i) {
      const Pending& p = pending[i];
      if (!outcomes) {
        count_error(p.file, outcomes.error());
      } else if (i < outcomes->size() && (*outcomes)[i]) {
        count_error(p.file, *(*outcomes)[i]);
      } else {
        wrote_ = true;
        if (p.changed) {
          ++report_.updated;
          report_.blocks += p.counts.blocks;
          report_.refs += p.counts.refs;
        }
      }
    }
  }

  // True when a committed batch wrote or removed a page.
  bool wrote() const { return wrote_; }

 private:
  struct Pending {
    std::filesystem::path file;
    bool changed = false;
    PageWriteCounts counts;
  };

  WikiResult<std::vector<std::optional<WikiError>>> write_batch() {
    auto txn = sqlite::Transaction::begin(conn_);
    if (!txn) {
      batch_.clear();
      return base::fail(txn.error());
    }
    // Committed with the pages: a sync killed before its resolution leaves
    // the mark for the next one.
    if (auto r = mark_resolution_pending(conn_); !r) {
      batch_.clear();
      return base::fail(r.error());
    }
    auto outcomes = batch_.flush(conn_);
    if (!outcomes) return outcomes;  // the transaction rolls back when it goes
    if (auto r = txn->commit(); !r) return base::fail(r.error());
    return outcomes;
  }

  void count_error(const std::filesystem::path& file, const WikiError& error) {
    ++report_.errors;
    log_page_error(file, error);
  }

  sqlite::Connection& conn_;
  ReindexReport& report_;
  PageBatch batch_;
  std::chrono::steady_clock::time_point batch_started_;
  std::vector<Pending> pending_;
  bool wrote_ = false;
};

// Sets the connection's temporary storage to files for the object's life.
class TemporaryStorageOnDisk {
 public:
  explicit TemporaryStorageOnDisk(sqlite::Connection& conn) : conn_(conn) {
    (void)conn_.execute("PRAGMA temp_store = FILE");
  }
  ~TemporaryStorageOnDisk() { (void)conn_.execute("PRAGMA temp_store = MEMORY"); }
  TemporaryStorageOnDisk(const TemporaryStorageOnDisk&) = delete;
  TemporaryStorageOnDisk& operator=(const TemporaryStorageOnDisk&) = delete;

 private:
  sqlite::Connection& conn_;
};

// Reading and parsing threads: one per processor, at most 16 (each keeps a
// share of the parsed pages waiting for the writer).
size_t worker_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

}  // namespace

WikiResult<ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full, const FolderLister& lister) {
  // Syncs and rebuilds of one wiki take turns, across processes too: a
  // second one waits, then finds little to do. Readers do not wait.
  auto write_lock = lock_wiki_for_writing(wiki);
  if (!write_lock) return base::fail(write_lock.error());
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  // Each statement of a write transaction keeps the pages it changes in a
  // statement journal, in temporary storage; held in memory, the journals of
  // the emptying and of large batches would take as much memory as the
  // tables they change. The connection gets its setting back afterwards.
  const TemporaryStorageOnDisk journals_on_disk(**conn);
  if (full) {
    if (auto r = empty_index_tables(**conn); !r) return base::fail(r.error());
  }
  (void)refresh_ref_statistics(**conn, StatsRefresh::IfMissing);  // only speed depends on it

  // Owed by an earlier sync that did not get to its resolution.
  auto owed = resolution_pending(**conn);
  if (!owed) return base::fail(owed.error());

  ReindexReport report;
  const PageWalk walk = walk_page_files(wiki.root(), lister);
  report.errors += walk.unreadable_folders.size();
  auto stored = stored_hashes(**conn);
  if (!stored) return base::fail(stored.error());
  auto removed = remove_unseen_pages(**conn, walk, *stored);
  if (!removed) return base::fail(removed.error());
  report.deleted = removed->deleted;
  report.errors += removed->sheltering_errors;

  BatchWriter batches(**conn, report);
  {
    const size_t workers = worker_count();
    PreparePipeline pipeline(walk.files, *stored, workers, std::max<size_t>(64, 16 * workers));
    for (size_t i = 0; i < walk.files.size(); ++i) {
      const WalkedFile& file = walk.files[i];
      PreparedFile prepared = pipeline.take(i);
      ++report.scanned;
      switch (prepared.kind) {
        case PreparedFile::Kind::Unchanged:
          ++report.unchanged;
          break;
        case PreparedFile::Kind::Failed:
          ++report.errors;
          log_page_error(file.path, prepared.error);
          break;
        case PreparedFile::Kind::Gone:
        case PreparedFile::Kind::Changed:
          batches.apply(file, std::move(prepared));
          break;
      }
    }
  }
  batches.commit();
  (void)refresh_ref_statistics(**conn, StatsRefresh::IfStale);  // only speed depends on it

  if (batches.wrote() || *owed) {
    if (auto r = resolve_owed_refs(**conn); !r) return base::fail(r.error());
  }
  return report;
}

WikiResult<ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full) {
  return reindex_wiki(wiki, full, SystemFolderLister());
}

WikiResult<ReindexReport> sync_index(const WikiIndex& wiki) { return reindex_wiki(wiki, false); }

WikiResult<ReindexReport> rebuild_index(const WikiIndex& wiki) { return reindex_wiki(wiki, true); }

}  // namespace core::index
