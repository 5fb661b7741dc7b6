#include "core/index/reindex.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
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

#include "core/index/page_writer.h"
#include "core/index/prepare_pipeline.h"
#include "core/index/ref_resolution.h"
#include "core/log.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

using records::ReindexReport;
using records::WikiError;
using records::WikiResult;

// The full rebuild's emptying, full-text table first: with it empty, the
// delete trigger on blocks has nothing to scan for each deleted block.
constexpr std::array<std::string_view, 5> kEmptyTablesSql = {"DELETE FROM fts", "DELETE FROM refs",
                                                             "DELETE FROM properties", "DELETE FROM pages",
                                                             "DELETE FROM blocks"};

// A batch is committed after this many written pages or this long, whichever
// comes first, so that other writers get the database between batches.
constexpr size_t kBatchPages = 1000;
constexpr std::chrono::milliseconds kBatchTime{250};

void log_page_error(const std::filesystem::path& file, const WikiError& error) {
  log_event(LogLevel::Warning, fmt::format("wiki upsert_page error for {}: {}", path_to_display(file), error.message()));
}

WikiResult<void> empty_tables(Connection& conn) {
  auto txn = Transaction::begin(conn);
  if (!txn) return records::fail(txn.error());
  for (std::string_view sql : kEmptyTablesSql) {
    if (auto r = conn.execute(sql); !r) return r;
  }
  return txn->commit();
}

// Page id to stored content hash, for every page of the index.
WikiResult<std::unordered_map<std::string, std::string>> stored_hashes(Connection& conn) {
  auto stmt = conn.prepare("SELECT id, content_hash FROM pages");
  if (!stmt) return records::fail(stmt.error());
  std::unordered_map<std::string, std::string> hashes;
  while (true) {
    auto row = stmt->step();
    if (!row) return records::fail(row.error());
    if (!*row) break;
    // A row that cannot be read is passed over (its page is then neither
    // compared nor removed).
    if (stmt->column_type(0) != SQLITE_TEXT) continue;
    std::string hash = stmt->column_type(1) == SQLITE_TEXT ? stmt->column_text(1) : std::string();
    hashes.emplace(stmt->column_text(0), std::move(hash));
  }
  return hashes;
}

// Removes, in one transaction, the pages the walk did not see; returns how many.
WikiResult<uint64_t> remove_unseen_pages(Connection& conn, const PageWalk& walk,
                                         const std::unordered_map<std::string, std::string>& stored) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(walk.files.size());
  for (const WalkedFile& file : walk.files) seen.insert(file.page_id);
  std::vector<std::string_view> unseen;
  for (const auto& [id, hash] : stored) {
    if (!seen.contains(id) && !under_unreadable_folder(walk, id)) unseen.push_back(id);
  }
  if (unseen.empty()) return 0;
  std::sort(unseen.begin(), unseen.end());
  auto txn = Transaction::begin(conn);
  if (!txn) return records::fail(txn.error());
  PageWriter writer(conn);
  for (std::string_view id : unseen) {
    if (auto r = writer.remove(id); !r) return records::fail(r.error());
  }
  if (auto r = txn->commit(); !r) return records::fail(r.error());
  return unseen.size();
}

// One page's writes inside the batch transaction.
class Savepoint {
 public:
  [[nodiscard]] static WikiResult<Savepoint> begin(Connection& conn) {
    if (auto r = conn.execute("SAVEPOINT page"); !r) return records::fail(r.error());
    return Savepoint(conn);
  }
  Savepoint(Savepoint&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Savepoint& operator=(Savepoint&&) = delete;
  ~Savepoint() { rollback(); }

  [[nodiscard]] WikiResult<void> release() { return std::exchange(conn_, nullptr)->execute("RELEASE page"); }
  // Undoes the page's writes; the surrounding transaction stays open unless
  // SQLite already ended it.
  void rollback() {
    if (Connection* conn = std::exchange(conn_, nullptr)) {
      (void)conn->execute("ROLLBACK TO page");
      (void)conn->execute("RELEASE page");
    }
  }

 private:
  explicit Savepoint(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

// The writing side of a sync or rebuild: pages go into batch transactions,
// each in its own savepoint.
class BatchWriter {
 public:
  BatchWriter(Connection& conn, ReindexReport& report) : conn_(conn), writer_(conn), report_(report) {}

  // Writes (or, when gone, removes) one page; a failure is counted and logged.
  void apply(const WalkedFile& file, PreparedFile prepared) {
    if (!batch_) {
      auto txn = Transaction::begin(conn_);
      if (!txn) return count_error(file.path, txn.error());
      batch_.emplace(std::move(*txn));
      batch_started_ = std::chrono::steady_clock::now();
    }
    auto sp = Savepoint::begin(conn_);
    if (!sp) return fail_in_batch(file.path, sp.error());
    PageWriteCounts counts;
    WikiResult<void> written;
    if (prepared.kind == PreparedFile::Kind::Gone) {
      written = writer_.remove(file.page_id);
    } else {
      auto w = writer_.write(prepared.rows);
      if (w) {
        counts = *w;
      } else {
        written = records::fail(w.error());
      }
    }
    if (written) written = sp->release();
    if (!written) {
      sp->rollback();
      return fail_in_batch(file.path, written.error());
    }
    pending_.push_back({file.path, prepared.kind == PreparedFile::Kind::Changed, counts});
    if (prepared.kind == PreparedFile::Kind::Changed) {
      ++report_.updated;
      report_.blocks += counts.blocks;
      report_.refs += counts.refs;
    }
    if (pending_.size() >= kBatchPages || std::chrono::steady_clock::now() - batch_started_ >= kBatchTime) commit();
  }

  // Commits the open batch. A batch that cannot be committed turns its pages
  // into errors.
  void commit() {
    if (!batch_) return;
    auto r = batch_->commit();
    batch_.reset();
    if (!r) return lose_batch(r.error());
    if (!pending_.empty()) wrote_ = true;
    pending_.clear();
  }

  // True when a committed batch wrote or removed a page.
  bool wrote() const { return wrote_; }

 private:
  struct Written {
    std::filesystem::path file;
    bool updated;
    PageWriteCounts counts;
  };

  void count_error(const std::filesystem::path& file, const WikiError& error) {
    ++report_.errors;
    log_page_error(file, error);
  }

  // A page failed inside the batch. When SQLite ended the whole transaction
  // (a full disk, an I/O error), the pages written before it went too.
  void fail_in_batch(const std::filesystem::path& file, const WikiError& error) {
    count_error(file, error);
    if (sqlite3_get_autocommit(conn_.raw()) != 0) {
      batch_.reset();
      lose_batch(error);
    }
  }

  void lose_batch(const WikiError& error) {
    for (const Written& w : pending_) {
      if (w.updated) {
        --report_.updated;
        report_.blocks -= w.counts.blocks;
        report_.refs -= w.counts.refs;
      }
      count_error(w.file, error);
    }
    pending_.clear();
  }

  Connection& conn_;
  PageWriter writer_;
  ReindexReport& report_;
  std::optional<Transaction> batch_;
  std::chrono::steady_clock::time_point batch_started_;
  std::vector<Written> pending_;
  bool wrote_ = false;
};

size_t worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

WikiResult<ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full, const FolderLister& lister) {
  auto conn = wiki.pool().checkout();
  if (!conn) return records::fail(conn.error());
  if (full) {
    if (auto r = empty_tables(**conn); !r) return records::fail(r.error());
  }

  ReindexReport report;
  const PageWalk walk = walk_page_files(wiki.root(), lister);
  report.errors += walk.unreadable_folders.size();
  auto stored = stored_hashes(**conn);
  if (!stored) return records::fail(stored.error());
  auto removed = remove_unseen_pages(**conn, walk, *stored);
  if (!removed) return records::fail(removed.error());
  report.deleted = *removed;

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

  if (batches.wrote()) {
    auto txn = Transaction::begin(**conn);
    if (!txn) return records::fail(txn.error());
    if (auto r = resolve_refs(**conn); !r) return records::fail(r.error());
    if (auto r = txn->commit(); !r) return records::fail(r.error());
  }
  return report;
}

WikiResult<ReindexReport> reindex_wiki(const WikiIndex& wiki, bool full) {
  return reindex_wiki(wiki, full, SystemFolderLister());
}

WikiResult<ReindexReport> sync_index(const WikiIndex& wiki) { return reindex_wiki(wiki, false); }

WikiResult<ReindexReport> rebuild_index(const WikiIndex& wiki) { return reindex_wiki(wiki, true); }

}  // namespace core::index
