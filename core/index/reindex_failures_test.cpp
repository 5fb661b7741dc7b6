// The sync and the full rebuild when something goes wrong: pages too large
// to parse, and (below) failing writes, crashes and damaged indexes.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/indexing_test_util.h"
#include "core/index/page_file.h"
#include "core/index/reindex.h"
#include "core/index/write_lock.h"

namespace core::index {

// For test failure messages.
void PrintTo(const PageError& e, std::ostream* os) { *os << "{" << e.path << ", " << e.reason << "}"; }

namespace {

namespace fs = std::filesystem;
using test_util::LogCapture;
using test_util::Rows;
using test_util::WikiFixture;

// A file of `size` bytes that takes no room on disk (it reads as NUL bytes).
void make_sparse_file(const fs::path& file, uint64_t size) {
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(::ftruncate(fileno(f), static_cast<off_t>(size)), 0);
  std::fclose(f);
}

// Mended: a page larger than the limit used to go to the Markdown library,
// which aborts the whole process on huge or pathological input; it is now a
// page error of its own that keeps its old rows, and the other pages are
// indexed.
TEST(ReindexFailures, PageLargerThanTheLimitIsAPageErrorAndKeepsItsRows) {
  WikiFixture fx;
  fx.write("pages/big.md", "# Big\n\n[[Other]] #t\n");
  fx.write("pages/other.md", "# Other\n");
  ASSERT_TRUE(sync_index(fx.wiki()));
  const Rows before = fx.snapshot();

  make_sparse_file(fx.path("pages/big.md"), kMaxPageBytes + 1);
  LogCapture log;
  auto synced = sync_index(fx.wiki());
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(synced->scanned, 2u);
  EXPECT_EQ(synced->errors, 1u);
  EXPECT_EQ(fx.snapshot(), before);

  fx.write("pages/new.md", "# New\n");
  auto rebuilt = rebuild_index(fx.wiki());
  ASSERT_TRUE(rebuilt) << rebuilt.error().message();
  EXPECT_EQ(rebuilt->updated, 2u);
  EXPECT_EQ(rebuilt->errors, 1u);
  EXPECT_EQ(fx.rows("SELECT id FROM pages ORDER BY id"), (Rows{{"pages/new.md"}, {"pages/other.md"}}));
  const std::string warning = "warning: wiki upsert_page error for " + fx.path("pages/big.md").string() +
                              ": io error: file too large: 20971521 bytes, the limit is 20971520 bytes";
  EXPECT_EQ(log.events(), (std::vector<std::string>{warning, warning}));
}

// The resolved flags of all references, by raw text.
Rows flags(const WikiFixture& fx) { return fx.rows("SELECT raw_text, resolved FROM refs ORDER BY raw_text"); }

// Mended: pages are committed in batches and the references resolved once
// at the end; a sync killed in between (here: its resolution fails, as a
// kill there would end it) left every reference unresolved for good, since
// later syncs found every page unchanged. The next sync now resolves.
TEST(ReindexFailures, SyncAfterOneKilledBeforeItsResolutionResolves) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "rebuild" : "sync");
    WikiFixture fx;
    fx.write("pages/a.md", "# A ^b-Kill0001\n\n[[B]] ((b-Kill0001)) #t\n");
    fx.write("pages/b.md", "# B\n\n[[A]] [[Missing]]\n");
    if (full) {
      ASSERT_TRUE(sync_index(fx.wiki()));
    }
    fx.exec(
        "CREATE TRIGGER killed BEFORE UPDATE OF resolved ON refs "
        "BEGIN SELECT RAISE(ABORT, 'killed before the resolution'); END");
    auto killed = reindex_wiki(fx.wiki(), full);
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error().text, "killed before the resolution");
    EXPECT_EQ(fx.count("pages"), 2);
    fx.exec("DROP TRIGGER killed");

    auto next = sync_index(fx.wiki());
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(next->unchanged, 2u);
    const Rows want = {{"#t", "1"}, {"((b-Kill0001))", "1"}, {"[[A]]", "1"}, {"[[B]]", "1"}, {"[[Missing]]", "0"}};
    EXPECT_EQ(flags(fx), want);
    // Owed once only: the mark went with the resolution.
    EXPECT_EQ(fx.rows("SELECT key FROM meta WHERE key = 'refs_resolution_pending'"), Rows{});
  }
}

// Collects the page errors a sync hands on.
struct ErrorCollector {
  std::vector<PageError> errors;
  PageErrorSink sink() {
    return [this](const PageError& e) { errors.push_back(e); };
  }
};

// Mended: page errors were only counted (and logged where no one looks);
// each is now handed on with its page and its reason, in the wiki's words
// for an anchor that another page holds.
TEST(ReindexFailures, EachPageErrorIsNamedWithItsReason) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A ^b-Dupl0001\n");
  fx.write("pages/b.md", "# B ^b-Dupl0001\n");
  fx.write("pages/c.md", "# C ^b-Twic0001\n\ntext ^b-Twic0001\n");
  fx.write("pages/d.md", "# D\n");
  fs::create_symlink("loop.md", fx.path("pages/loop.md"));
  ErrorCollector collected;
  auto report = sync_index(fx.wiki(), collected.sink());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->errors, 3u);
  EXPECT_EQ(report->updated, 2u);
  EXPECT_EQ(collected.errors, (std::vector<PageError>{
                                  // Met when read, before the batch of the others is written.
                                  {"pages/loop.md", "io error: Too many levels of symbolic links (os error 40)"},
                                  {"pages/b.md", "anchor b-Dupl0001 already belongs to pages/a.md"},
                                  {"pages/c.md", "anchor b-Twic0001 is written twice in the page"},
                              }));

  // A page written in the same batch holds the anchor too.
  fx.remove("pages/loop.md");
  fx.remove("pages/a.md");
  fx.write("pages/a2.md", "# A2 ^b-Dupl0001\n");
  fx.write("pages/a3.md", "# A3 ^b-Dupl0001\n");
  collected.errors.clear();
  ASSERT_TRUE(rebuild_index(fx.wiki(), collected.sink()));
  ASSERT_FALSE(collected.errors.empty());
  EXPECT_EQ(collected.errors[0], (PageError{"pages/a3.md", "anchor b-Dupl0001 already belongs to pages/a2.md"}));
}

// Mended: one page whose write failed rolled back its whole batch (up to a
// thousand pages), all counted as errors; the batch is now written again
// page by page, so only that page fails.
TEST(ReindexFailures, OnePageThatCannotBeWrittenFailsAlone) {
  WikiFixture fx;
  for (const char* page : {"pages/a.md", "pages/b.md", "pages/c.md", "pages/d.md"}) fx.write(page, "# Fine\n");
  fx.write("pages/bad.md", "# Bad\n\npoison\n");
  fx.exec(
      "CREATE TRIGGER poison BEFORE INSERT ON blocks WHEN NEW.content = 'poison' "
      "BEGIN SELECT RAISE(ABORT, 'poisoned block'); END");
  for (const bool full : {false, true}) {
    ErrorCollector collected;
    auto report = reindex_wiki(fx.wiki(), full, collected.sink());
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->updated, 4u);
    EXPECT_EQ(report->errors, 1u);
    EXPECT_EQ(collected.errors, (std::vector<PageError>{{"pages/bad.md", "sqlite error: poisoned block"}}));
    EXPECT_EQ(fx.count("pages"), 4);
  }
}

// A rebuild writes its pages in one transaction; a batch that fails there
// as a whole makes it write them again a batch at a time. The errors met
// before (a page that cannot be read) are then named, and logged, once.
TEST(ReindexFailures, RebuildWrittenAgainNamesEachErrorOnce) {
  WikiFixture fx;
  fx.write("pages/a.md", "# Fine\n");
  fs::create_symlink("loop.md", fx.path("pages/loop.md"));
  fx.write("pages/z.md", "# Bad\n\npoison\n");
  fx.exec(
      "CREATE TRIGGER poison BEFORE INSERT ON blocks WHEN NEW.content = 'poison' "
      "BEGIN SELECT RAISE(ABORT, 'poisoned block'); END");
  ErrorCollector collected;
  LogCapture log;
  auto report = rebuild_index(fx.wiki(), collected.sink());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->scanned, 3u);
  EXPECT_EQ(report->updated, 1u);
  EXPECT_EQ(report->errors, 2u);
  EXPECT_EQ(collected.errors,
            (std::vector<PageError>{{"pages/loop.md", "io error: Too many levels of symbolic links (os error 40)"},
                                    {"pages/z.md", "sqlite error: poisoned block"}}));
  EXPECT_EQ(log.events().size(), 2u);
  EXPECT_EQ(fx.count("pages"), 1);

  // Without the poisoned page the rebuild stands in one go, its errors named
  // once as well.
  fs::remove(fx.path("pages/z.md"));
  ErrorCollector again;
  LogCapture log_again;
  report = rebuild_index(fx.wiki(), again.sink());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->updated, 1u);
  EXPECT_EQ(report->errors, 1u);
  EXPECT_EQ(again.errors.size(), 1u);
  EXPECT_EQ(log_again.events().size(), 1u);
}

// Runs `statements` on every connection of the fixture's pool.
void on_every_connection(const WikiFixture& fx, const std::function<void(sqlite::Connection&)>& apply) {
  std::vector<sqlite::PooledConnection> all;
  for (size_t i = 0; i < fx.wiki().pool().size(); ++i) {
    auto conn = fx.wiki().pool().checkout();
    ASSERT_TRUE(conn) << conn.error().message();
    apply(**conn);
    all.push_back(std::move(*conn));
  }
}

// Mended: a full disk, or a database locked by another writer past the
// wait, counted every page as an error and the sync still succeeded; such a
// failure of the database itself now ends the sync with its error, and the
// next sync goes on from where it stopped.
TEST(ReindexFailures, FailureOfTheDatabaseItselfEndsTheSync) {
  struct Case {
    std::string name;
    std::function<void(WikiFixture&, std::unique_ptr<sqlite::Connection>&)> break_it;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"disk full",
       [](WikiFixture& fx, std::unique_ptr<sqlite::Connection>&) {
         const std::string pages = fx.value("PRAGMA page_count");
         on_every_connection(
             fx, [&](sqlite::Connection& c) { ASSERT_TRUE(c.execute("PRAGMA max_page_count = " + pages)); });
       },
       "sqlite error: database or disk is full"},
      {"locked by another writer",
       [](WikiFixture& fx, std::unique_ptr<sqlite::Connection>& other) {
         on_every_connection(fx, [](sqlite::Connection& c) { c.set_busy_timeout_ms(0); });
         auto opened = sqlite::Connection::open(fx.wiki().pool().db_path().string());
         ASSERT_TRUE(opened);
         other = std::move(*opened);
         ASSERT_TRUE(other->execute("BEGIN IMMEDIATE"));
       },
       "sqlite error: database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WikiFixture fx;
    for (int i = 0; i < 30; ++i) fx.write("pages/p" + std::to_string(i) + ".md", "# P\n\n" + std::string(500, 'x'));
    std::unique_ptr<sqlite::Connection> other;
    c.break_it(fx, other);
    ErrorCollector collected;
    auto report = sync_index(fx.wiki(), collected.sink());
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(), c.error);
    EXPECT_EQ(collected.errors, std::vector<PageError>{});
  }
}

// Notes, when it lists the root, whether the wiki's write lock was free.
class LockProbingLister final : public FolderLister {
 public:
  explicit LockProbingLister(const WikiIndex& wiki) : wiki_(wiki) {}
  tl::expected<std::vector<FolderEntry>, int> list(const fs::path& folder) const override {
    if (folder == wiki_.root()) {
      auto lock = base::FileLock::try_acquire(wiki_.root() / ".index" / kWriteLockFileName);
      lock_was_free = lock && lock->has_value();
    }
    return SystemFolderLister().list(folder);
  }
  mutable std::optional<bool> lock_was_free;

 private:
  const WikiIndex& wiki_;
};

// Mended: parallel syncs failed with "database is locked" or counted every
// page of a batch that met the other's write as an error; a sync or rebuild
// now holds the wiki's write lock for its whole run, so they take turns.
TEST(ReindexFailures, SyncAndRebuildHoldTheWriteLockForTheirWholeRun) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A\n");
  for (const bool full : {false, true}) {
    LockProbingLister lister(fx.wiki());
    auto report = reindex_wiki(fx.wiki(), full, lister);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(lister.lock_was_free, false) << (full ? "rebuild" : "sync");
    // Given back afterwards.
    auto after = lock_wiki_for_writing(fx.wiki());
    EXPECT_TRUE(after) << (full ? "rebuild" : "sync");
  }
}

}  // namespace
}  // namespace core::index
