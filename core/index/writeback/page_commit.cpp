#include "core/index/writeback/page_commit.h"

#include <sqlite3.h>

#include "core/base/atomic_file.h"
#include "core/index/index_page.h"
#include "core/sqlite/index_pool.h"

namespace core::index::writeback {
namespace {

// Folds the index's write-ahead log back into the database and empties it,
// when that needs no waiting. Every command opens the index afresh and keeps
// it to the end of the process without closing it, so SQLite never empties
// the log at exit, and a new process no longer knows how much of the log was
// copied: with one write per process the log would only grow, and every
// later process would read it whole and copy it again (about 100 ms per write
// once a 10,000-page sync has left 16,000 pages in it). A reader or writer of
// another process makes the checkpoint busy at once; the log then stays for a
// later write to fold. Nothing here can fail the write.
void fold_write_log(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return;
  sqlite3* db = (*conn)->raw();
  sqlite3_busy_timeout(db, 0);
  (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db, sqlite::kBusyTimeoutMs);
}

}  // namespace

base::WikiResult<void> commit_page_text(const WikiIndex& wiki, const std::filesystem::path& file,
                                        std::string_view text) {
  wiki.record_written_path(file);
  if (auto written = base::replace_file_atomically(file, text); !written) {
    return base::fail(written.error().to_wiki_error());
  }
  auto indexed = index_page_file(wiki, file);
  if (!indexed) return base::fail(indexed.error());
  fold_write_log(wiki);
  return {};
}

}  // namespace core::index::writeback
