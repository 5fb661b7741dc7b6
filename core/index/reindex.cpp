#include "core/index/reindex.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/index/analyze_refs.h"
#include "core/index/deferred_indexes.h"
#include "core/index/index_emptying.h"
#include "core/index/page_errors.h"
#include "core/index/page_file_at.h"
#include "core/index/page_rows.h"
#include "core/index/pending_resolution.h"
#include "core/index/prepare_pipeline.h"
#include "core/index/write_lock.h"
#include "core/sqlite/query_rows.h"
#include "core/sqlite/scoped_pragma.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

// The size a rebuild's write-ahead log is cut down to once it is no longer
// needed (64 MiB), as the text the PRAGMA takes.
constexpr std::string_view kRebuildLogLimitBytes = "67108864";

using base::WikiError;
using base::WikiResult;
using records::ReindexReport;

// A batch is written and committed after this many pages or this long,
// whichever comes first, so that other writers get the database between
// batches (they wait up to the busy time-out). Every batch rewrites most
// pages of the indexes whose keys come in no order (block ids, parents,
// reference sources and targets), and each commit copies them out again, so
// larger batches write less; but two batches are held in memory, the one
// being written and the one being staged. Measured on a rebuild of 10,000
// pages (written in turn, one batch in memory): 1,000 pages 12.3 s and
// 115 MiB peak, 2,000 pages 11.1 s and 141 MiB, 3,000 pages 11.0 s and
// 170 MiB; with the writing thread: 1,500 pages 10.1 s and 178 MiB, 2,000
// pages 10.7 s and 198 MiB.
constexpr size_t kBatchPages = 1500;
constexpr std::chrono::milliseconds kBatchTime{500};
// The batches of a bulk load (Commits::Whole) commit nothing and no index
// that it keeps gains from their size (the secondary indexes are built after
// the load, and the block ids are looked up only when the filter of written
// ids may hold them): they are smaller, for memory. Measured on a rebuild of
// 10,000 pages: 1,500 pages peaked at 146 MiB, 1,000 pages at 117 MiB, in
// the same time; of 100,000 pages: 1,000 pages at 209 MiB, 750 pages at
// 194 MiB, with 2-3 % more database pages read and written. With the parse
// under its memory bound, 750 pages peaked at 208 MiB (180 s at load 2-4)
// and 500 pages at 192 MiB (169 s) on a rebuild of 100,000 pages; the
// first sync of them with 500 pages peaked at 192 MiB (183 s).
constexpr size_t kBulkBatchPages = 500;
// Blocks per page expected when sizing the filter of written block ids (the
// generated wikis have about 44).
constexpr size_t kBlocksPerPage = 48;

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
  // Entries that could not be examined and kept pages of the index: their
  // page-id prefixes.
  std::vector<std::string> sheltering_entries;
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
      removal.sheltering_entries.emplace_back(prefix);
    }
  }
  std::sort(removal.sheltering_entries.begin(), removal.sheltering_entries.end());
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

// How a sync or rebuild commits its batches.
enum class Commits {
  // Each batch in a transaction of its own.
  PerBatch,
  // A rebuild's batches all in one transaction, committed by finish(): one
  // checkpoint of the log instead of one per batch, and readers never see a
  // part of the new pages (measured on a rebuild of 10,000 pages: 0.6 s
  // less, about 6 %). Holds only while every batch is new pages
  // that write without failing as a whole: otherwise the transaction is
  // rolled back and restart() says so, and the caller writes the pages again
  // PerBatch.
  Whole,
};

// The writing side of a sync or rebuild: pages are staged in memory and
// written set-based, on a writing thread while the next batch is staged.
class BatchWriter {
 public:
  // `rebuild`: the tables were emptied first, so most batches hold new pages
  // only. Commits::Whole needs `rebuild`.
  // `pages`: how many pages the walk found (sizes the filter of written
  // block ids).
  BatchWriter(sqlite::Connection& conn, ReindexReport& report, PageErrors& errors, bool rebuild, Commits commits,
              size_t pages)
      : conn_(conn),
        report_(report),
        errors_(errors),
        rebuild_(rebuild),
        whole_(commits == Commits::Whole),
        written_ids_(whole_ ? pages * kBlocksPerPage : 0) {}
  // A batch still being written is waited for (and not counted).
  ~BatchWriter() {
    if (writer_.joinable()) writer_.join();
  }
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Stages the writing (or, when gone, the removal) of one page. Fails as
  // commit() does when the batch it completes cannot be written.
  [[nodiscard]] WikiResult<void> apply(const WalkedFile& file, PreparedFile prepared) {
    if (restart_) return {};
    // A page id met twice (two paths that make one id) is written in order.
    if (batch_.is_staged(file.page_id)) {
      if (auto r = commit(); !r) return r;
    }
    if (pending_.empty()) batch_started_ = std::chrono::steady_clock::now();
    Pending p{&file, prepared.kind == PreparedFile::Kind::Changed, {}};
    if (p.changed) {
      p.counts = batch_.stage_replace(std::move(prepared.rows));
    } else {
      batch_.stage_remove(file.page_id);
    }
    pending_.push_back(p);
    // Batches of the whole transaction let no other writer in between:
    // only their size counts.
    if (pending_.size() >= (whole_ ? kBulkBatchPages : kBatchPages) ||
        (!whole_ && std::chrono::steady_clock::now() - batch_started_ >= kBatchTime)) {
      return commit();
    }
    return {};
  }

  // Hands the staged pages to a writing thread: they are written and
  // committed there while the next batch is read, parsed and staged here
  // (measured on 10,000 pages: the writer waited 1.1 s for pages to parse
  // when it wrote its batches in turn, since the parsing may run only so far
  // ahead). Batches are written one after another, in order, and counted
  // here in order: first the batch handed over before, waited for (its
  // failure as a whole is this call's failure, and nothing more is written
  // then). When a batch fails as a whole for a reason of its own (a
  // statement that one page's rows make fail), its pages are written again
  // one by one, each in its own transaction, so that only the page at fault
  // counts as an error. A database failure (sqlite::is_database_failure:
  // disk full, read-only, damaged, locked past the wait) fails the batch:
  // every page would fail the same way.
  [[nodiscard]] WikiResult<void> commit() {
    if (auto r = settle_written(); !r) return r;
    if (restart_) {
      batch_ = PageBatch();
      pending_.clear();
    }
    if (pending_.empty()) return {};
    writing_task_.emplace(
        [this, batch = std::move(batch_), count = pending_.size()]() mutable { return write_pages(batch, count); });
    writing_ = writing_task_->get_future();
    written_pending_ = std::move(pending_);
    batch_ = PageBatch();
    pending_.clear();
    try {
      writer_ = std::thread([this] { (*writing_task_)(); });
    } catch (const std::system_error&) {
      (*writing_task_)();  // no thread to be had: written here
    }
    return {};
  }

  // Waits for the batch handed over last, if any, and counts its pages.
  // Fails when a database failure ended its writing (the pages written one
  // by one before it are counted).
  [[nodiscard]] WikiResult<void> settle_written() {
    if (!writing_.valid()) return {};
    if (writer_.joinable()) writer_.join();
    Written written = writing_.get();
    writing_task_.reset();
    std::vector<Pending> pending = std::move(written_pending_);
    written_pending_.clear();
    if (written.restart) {
      restart_ = true;
      return {};
    }
    const size_t counted = written.failure ? written.outcomes.size() : pending.size();
    for (size_t i = 0; i < counted && i < pending.size(); ++i) {
      settle(pending[i], i < written.outcomes.size() ? written.outcomes[i] : std::nullopt);
    }
    if (written.failure) return base::fail(std::move(*written.failure));
    return {};
  }

  // Writes the staged pages, waits for the writing and, with Commits::Whole,
  // commits the whole transaction (rolled back when restart() is true).
  // Fails as commit() does, or when the commit fails.
  [[nodiscard]] WikiResult<void> finish() {
    if (auto r = commit(); !r) return r;
    if (auto r = settle_written(); !r) return r;
    if (whole_txn_ && !restart_) {
      if (deferred_) {
        if (auto r = deferred_->build_again(conn_); !r) return r;
      }
      if (auto r = conn_.execute("COMMIT"); !r) return r;
    }
    whole_txn_.reset();  // rolls back what is left open; foreign keys on again
    return {};
  }

  // True when a committed batch wrote or removed a page.
  bool wrote() const { return wrote_; }
  // With Commits::Whole: a batch could not be written into the whole
  // transaction, which is rolled back by finish(); nothing this writer
  // counted stands, and the pages are to be written again PerBatch.
  bool restart() const { return restart_; }

 private:
  struct Pending {
    const WalkedFile* file;
    bool changed = false;
    PageWriteCounts counts;
  };

  WikiResult<std::vector<std::optional<WikiError>>> write_batch(PageBatch& batch) {
    if (rebuild_) {
      // A batch of new pages satisfies every foreign key by construction
      // (page rows before their blocks, parents before their children,
      // blocks before their references and properties): written without the
      // checks, its inserts keep no statement journal (page_rows.cpp). A
      // batch that finds rows of its pages (a page id met twice, a writer
      // that came in between) is written the usual way.
      const sqlite::ScopedPragma unchecked(conn_, "foreign_keys", "OFF",
                                           sqlite::ScopedPragma::Restore::OutsideTransaction);
      if (unchecked.current() == "0") {
        auto txn = sqlite::Transaction::begin(conn_);
        if (!txn) return base::fail(txn.error());
        auto fresh = batch.stages_new_pages_only(conn_);
        if (!fresh) return base::fail(fresh.error());
        if (*fresh) return flush_and_commit(batch, *txn);
      }
    }  // rolled back, foreign keys on again
    auto txn = sqlite::Transaction::begin(conn_);
    if (!txn) return base::fail(txn.error());
    return flush_and_commit(batch, *txn);
  }

  WikiResult<std::vector<std::optional<WikiError>>> flush_and_commit(PageBatch& batch, sqlite::Transaction& txn) {
    // Committed with the pages: a sync killed before its resolution leaves
    // the mark for the next one.
    if (auto r = mark_resolution_pending(conn_); !r) return base::fail(r.error());
    auto outcomes = batch.flush(conn_);
    if (!outcomes) return outcomes;  // the transaction rolls back when it goes
    if (auto r = txn.commit(); !r) return base::fail(r.error());
    return outcomes;
  }

  // What the writing thread did with a batch.
  struct Written {
    // Per page in order: none when it was written, or the error that left
    // it out.
    std::vector<std::optional<WikiError>> outcomes;
    // A database failure that ended the writing after `outcomes`.
    std::optional<WikiError> failure;
    // Commits::Whole only: the batch was not written, and the rebuild is to
    // be written PerBatch.
    bool restart = false;
  };

  // On the writing thread, with Commits::Whole: writes the batch into the
  // whole transaction, begun at the first batch.
  Written write_into_whole(PageBatch& batch) {
    Written written;
    if (!whole_txn_) {
      whole_txn_.emplace(conn_, "foreign_keys", "OFF", sqlite::ScopedPragma::Restore::OutsideTransaction);
      if (whole_txn_->current() != "0") {
        written.restart = true;
        return written;
      }
      if (auto r = conn_.execute("BEGIN IMMEDIATE"); !r) {
        written.failure = std::move(r.error());
        return written;
      }
      // Committed with the pages: a sync killed before its resolution
      // leaves the mark for the next one.
      if (auto r = mark_resolution_pending(conn_); !r) {
        written.failure = std::move(r.error());
        return written;
      }
      auto deferred = DeferredIndexes::set_aside(conn_);
      if (!deferred) {
        written.failure = std::move(deferred.error());
        return written;
      }
      deferred_ = std::move(*deferred);
    }
    auto fresh = batch.stages_new_pages_only(conn_);
    if (!fresh) {
      written.failure = std::move(fresh.error());
      return written;
    }
    if (!*fresh) {
      written.restart = true;
      return written;
    }
    auto outcomes = batch.flush(conn_, written_ids_);
    if (outcomes) {
      written.outcomes = std::move(*outcomes);
    } else if (sqlite::is_database_failure(outcomes.error())) {
      written.failure = std::move(outcomes.error());
    } else {
      written.restart = true;  // the failed insert rolled the transaction back
    }
    return written;
  }

  // On the writing thread: writes the batch of `count` pages, again one page
  // at a time when it fails as a whole for a reason of its own.
  Written write_pages(PageBatch& batch, size_t count) {
    if (whole_) return write_into_whole(batch);
    Written written;
    auto outcomes = write_batch(batch);
    if (outcomes) {
      written.outcomes = std::move(*outcomes);
    } else if (sqlite::is_database_failure(outcomes.error())) {
      written.failure = std::move(outcomes.error());
    } else if (count == 1) {
      written.outcomes.emplace_back(std::move(outcomes.error()));
    } else {
      std::vector<PageBatch> singles = batch.split_per_page();
      for (size_t i = 0; i < singles.size() && i < count; ++i) {
        auto one = write_batch(singles[i]);
        if (!one && sqlite::is_database_failure(one.error())) {
          written.failure = std::move(one.error());
          break;
        }
        if (!one) {
          written.outcomes.emplace_back(std::move(one.error()));
        } else {
          written.outcomes.push_back(one->empty() ? std::nullopt : std::move(one->front()));
        }
      }
    }
    return written;
  }

  // Counts one page's outcome: written, or failed with `error`.
  void settle(const Pending& p, const std::optional<WikiError>& error) {
    if (error) {
      errors_.page(p.file->path, p.file->page_id, *error);
      return;
    }
    wrote_ = true;
    if (p.changed) {
      ++report_.updated;
      report_.blocks += p.counts.blocks;
      report_.refs += p.counts.refs;
    }
  }

  sqlite::Connection& conn_;
  ReindexReport& report_;
  PageErrors& errors_;
  const bool rebuild_;
  const bool whole_;
  // With Commits::Whole: foreign keys off and the transaction open, from the
  // first batch to finish().
  std::optional<sqlite::ScopedPragma> whole_txn_;
  // With Commits::Whole: the secondary indexes, dropped at the first batch
  // and built again by finish() before the commit.
  std::optional<DeferredIndexes> deferred_;
  // With Commits::Whole: the block ids written so far.
  WrittenBlockIds written_ids_;
  bool restart_ = false;
  PageBatch batch_;
  std::chrono::steady_clock::time_point batch_started_;
  std::vector<Pending> pending_;
  // The batch handed over to the writing thread, and its pages to count.
  std::optional<std::packaged_task<Written()>> writing_task_;
  std::future<Written> writing_;
  std::thread writer_;
  std::vector<Pending> written_pending_;
  bool wrote_ = false;
};

// True when the index has no page and no block row.
WikiResult<bool> holds_no_pages(sqlite::Connection& conn) {
  auto count =
      sqlite::select_count(conn, "SELECT COUNT(*) FROM (SELECT 1 FROM pages UNION ALL SELECT 1 FROM blocks LIMIT 1)");
  if (!count) return base::fail(count.error());
  return *count == 0;
}

// Reading and parsing threads: one per processor, at most 16 (each keeps a
// share of the parsed pages waiting for the writer).
size_t worker_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

// What index_walk did: whether some page was written or removed, or
// whether the pages are to be written again PerBatch.
struct WalkOutcome {
  bool wrote = false;
  bool restart = false;
};

// Removes the pages the walk did not see and writes the pages that changed,
// counting into `report` and `errors`, each written page stamped with
// `clock`'s time when it is taken. Fails with the first database failure.
WikiResult<WalkOutcome> index_walk(sqlite::Connection& conn, const base::Clock& clock, const PageWalk& walk, bool full,
                                   Commits commits, ReindexReport& report, PageErrors& errors) {
  for (const std::string& folder : walk.unreadable_folders) {
    errors.folder(folder, "folder cannot be read; the pages under it are kept");
  }
  auto stored = stored_hashes(conn);
  if (!stored) return base::fail(stored.error());
  auto removed = remove_unseen_pages(conn, walk, *stored);
  if (!removed) return base::fail(removed.error());
  report.deleted = removed->deleted;
  for (const std::string& entry : removed->sheltering_entries) {
    errors.folder(entry, "cannot be examined; the pages under it are kept");
  }

  BatchWriter batches(conn, report, errors, full, commits, walk.files.size());
  {
    const size_t workers = worker_count();
    PreparePipeline pipeline(walk.files, *stored, workers, std::max<size_t>(64, 16 * workers));
    for (size_t i = 0; i < walk.files.size() && !batches.restart(); ++i) {
      const WalkedFile& file = walk.files[i];
      PreparedFile prepared = pipeline.take(i);
      if (prepared.kind == PreparedFile::Kind::Changed) prepared.rows.indexed_at = clock.now_unix_seconds();
      ++report.scanned;
      switch (prepared.kind) {
        case PreparedFile::Kind::Unchanged:
          ++report.unchanged;
          break;
        case PreparedFile::Kind::Failed:
          // Counted after the pages before it, whose batch may be on the
          // writing thread.
          if (auto r = batches.settle_written(); !r) return base::fail(r.error());
          errors.page(file.path, file.page_id, prepared.error);
          break;
        case PreparedFile::Kind::Gone:
        case PreparedFile::Kind::Changed:
          if (auto r = batches.apply(file, std::move(prepared)); !r) return base::fail(r.error());
          break;
      }
    }
  }
  if (auto r = batches.finish(); !r) return base::fail(r.error());
  return WalkOutcome{batches.wrote(), batches.restart()};
}

}  // namespace

WikiResult<ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full, const FolderLister& lister,
                                       const PageErrorSink& on_error) {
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
  const sqlite::ScopedPragma journals_on_disk(**conn, "temp_store", "FILE");
  // A rebuild commits the whole index in one transaction, so its
  // write-ahead log grows to the index's size; the resolution's write after
  // it starts the log again and cuts it down to 64 MiB, instead of leaving a
  // second copy of the index on disk.
  const sqlite::ScopedPragma log_limit(**conn, "journal_size_limit", kRebuildLogLimitBytes);
  if (full) {
    if (auto r = empty_index_tables(**conn); !r) return base::fail(r.error());
  }
  (void)refresh_ref_statistics(**conn, StatsRefresh::IfMissing);  // only speed depends on it

  // Owed by an earlier sync that did not get to its resolution.
  auto owed = resolution_pending(**conn);
  if (!owed) return base::fail(owed.error());

  // A sync of an index that holds no page writes new pages only, as a
  // rebuild does, and takes the rebuild's way of writing them.
  bool bulk = full;
  if (!full) {
    auto empty = holds_no_pages(**conn);
    if (!empty) return base::fail(empty.error());
    bulk = *empty;
  }

  const PageWalk walk = walk_page_files(wiki.root(), lister);
  // Left by writes that were killed; the write lock held here keeps every
  // writer out, so none of them is in use.
  remove_stale_page_temp_files(wiki.root(), walk.temp_file_folders);
  ReindexReport report;
  WikiResult<WalkOutcome> outcome = WalkOutcome{};
  if (bulk) {
    // A rebuild in one transaction; its page errors are held until it
    // stands, so that a rebuild written again names each error once.
    PageErrors errors(report, on_error, PageErrors::Delivery::Held);
    outcome = index_walk(**conn, wiki.clock(), walk, bulk, Commits::Whole, report, errors);
    if (!outcome || !outcome->restart) errors.release();
  }
  if (!bulk || (outcome && outcome->restart)) {
    report = ReindexReport();
    PageErrors errors(report, on_error);
    outcome = index_walk(**conn, wiki.clock(), walk, bulk, Commits::PerBatch, report, errors);
  }
  if (!outcome) return base::fail(outcome.error());
  (void)refresh_ref_statistics(**conn, StatsRefresh::IfStale);  // only speed depends on it

  if (outcome->wrote || *owed) {
    if (auto r = resolve_owed_refs(**conn); !r) return base::fail(r.error());
  }
  return report;
}

WikiResult<ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full, const PageErrorSink& on_error) {
  return reindex_wiki(wiki, full, SystemFolderLister(), on_error);
}

WikiResult<ReindexReport> sync_index(const WikiIndex& wiki, const PageErrorSink& on_error) {
  return reindex_wiki(wiki, false, on_error);
}

WikiResult<ReindexReport> rebuild_index(const WikiIndex& wiki, const PageErrorSink& on_error) {
  return reindex_wiki(wiki, true, on_error);
}

}  // namespace core::index
