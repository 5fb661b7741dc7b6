/*
 * Drives index opening against real SQLite files in temporary folders, from a fresh root through
 * reopening, a moved root and each failing step to the process-wide handle. The tests read results
 * back through pooled connections or a separate one, so they check what reached the database as
 * well as what the handle reports. The slot test supplies its own opener to count calls, while the
 * last test uses the real process-wide handle, which outlives it and can be opened just once per
 * process.
 */
#include "core/index/open_index.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/index/schema.h"
#include "core/test_support/scoped_env.h"
#include "core/test_support/temp_dir.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::WikiError;

// Bounds both pool waits at 200 ms, so that a case whose pool cannot be built ends soon.
sqlite::PoolOptions fast_options() {
  sqlite::PoolOptions options;
  options.build_timeout = 200ms;
  options.checkout_timeout = 200ms;
  return options;
}

// Borrows a pooled connection for one lookup and gives it back on return. The checks are EXPECT
// because ASSERT returns without a value and so compiles only in void functions.
std::optional<std::string> meta(const WikiIndex& wiki, std::string_view key) {
  auto conn = wiki.pool().checkout();
  EXPECT_TRUE(conn);
  auto value = index::get_meta(**conn, key);
  EXPECT_TRUE(value);
  return *value;
}

// Counts the tables, indexes, triggers and views listed in sqlite_master over a connection of its
// own, so no open handle is needed. Equal counts before and after a reopen show that no migration
// added an object.
int64_t schema_object_count(const fs::path& db) {
  auto conn = sqlite::open_pooled_connection(db);
  EXPECT_TRUE(conn);
  auto stmt = (*conn)->prepare("SELECT count(*) FROM sqlite_master");
  EXPECT_TRUE(stmt && stmt->step().value_or(false));
  return stmt->column_int64(0);
}

TEST(OpenIndex, FreshRootGetsFoldersDatabaseSchemaAndRoot) {
  test_support::TempDir tmp;
  fs::path root = tmp / "new/wiki";
  auto wiki = open_index(root);
  ASSERT_TRUE(wiki) << wiki.error().message();
  EXPECT_EQ((*wiki)->root(), root);
  EXPECT_TRUE(fs::is_regular_file(root / ".index/wiki.db"));
  EXPECT_FALSE(fs::exists(root / "pages"));  // content folders are not the open's business
  EXPECT_EQ((*wiki)->pool().size(), 8u);
  EXPECT_EQ((*wiki)->pool().idle_count(), 8u);  // the migration connection went back
  EXPECT_EQ(meta(**wiki, index::kMetaSchemaVersion), "5");
  EXPECT_EQ(meta(**wiki, index::kMetaWikiRoot), root.string());
  EXPECT_TRUE((*wiki)->written_paths().empty());
}

// The inner scopes matter: each handle is destroyed before the next step looks at the database. In
// the second one the connection is declared after the handle, so it goes back to its pool before
// the pool is destroyed.
TEST(OpenIndex, ReopeningAppliesNoMigrationAndRecordsTheNewRoot) {
  test_support::TempDir tmp;
  fs::path root = tmp / "wiki";
  {
    auto first = open_index(root);
    ASSERT_TRUE(first) << first.error().message();
  }
  int64_t objects = schema_object_count(root / ".index/wiki.db");
  {
    auto again = open_index(root);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(meta(**again, index::kMetaSchemaVersion), "5");
    // The wiki moved: the next open records its new place.
    auto conn = (*again)->pool().checkout();
    ASSERT_TRUE(conn && index::set_meta(**conn, index::kMetaWikiRoot, "/old/place"));
  }
  auto moved = open_index(root);
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(meta(**moved, index::kMetaWikiRoot), root.string());
  EXPECT_EQ(schema_object_count(root / ".index/wiki.db"), objects);
}

// The byte 0xFF can occur in no UTF-8 text, so the stored value holds U+FFFD (EF BF BD) in its
// place, while the folder on disk keeps the raw byte.
TEST(OpenIndex, StoresANonUtf8RootLossily) {
  test_support::TempDir tmp;
  fs::path root = tmp / "w\xFF";
  auto wiki = open_index(root);
  ASSERT_TRUE(wiki) << wiki.error().message();
  EXPECT_EQ(meta(**wiki, index::kMetaWikiRoot), (tmp / "w\xEF\xBF\xBD").string());
}

TEST(OpenIndex, ReportsEachFailingStepWithItsKind) {
  test_support::TempDir tmp;
  // The root is a file: Io.
  tmp.write("file-root", "x");
  auto not_dir = open_index(tmp / "file-root");
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().kind, WikiError::Kind::Io);

  // The database is no SQLite file: Other "pool init: ...".
  tmp.write("bad/.index/wiki.db", std::string(4096, 'x'));
  // The 4096 bytes of 'x' lack the header that SQLite expects at the start of a database, so
  // building the pool fails.
  auto bad = open_index(tmp / "bad", fast_options());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WikiError::Kind::Other);
  EXPECT_EQ(bad.error().message(), "other: pool init: file is not a database");

  // A migration that cannot run: Migration, unchanged.
  auto good = open_index(tmp / "mig");
  ASSERT_TRUE(good);
  {
    auto conn = (*good)->pool().checkout();
    // Version 0 on a complete schema makes the next open run the migrations again; the second one
    // then adds a column that already exists.
    ASSERT_TRUE(conn && index::set_meta(**conn, index::kMetaSchemaVersion, "0"));
  }
  auto mig = open_index(tmp / "mig");
  ASSERT_FALSE(mig);
  EXPECT_EQ(mig.error().message(), "schema migration failed: migration 2 failed: duplicate column name: media_path");
}

// Thread t records the numbers t to t + 49, each twice, so the four threads together name 0 to 52:
// 53 distinct paths out of 400 calls. A lost path or a kept duplicate changes the count.
TEST(WikiIndex, RecordsWrittenPathsFromManyThreads) {
  test_support::TempDir tmp;
  auto wiki = open_index(tmp.path());
  ASSERT_TRUE(wiki);
  const WikiIndex& handle = **wiki;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) handle.record_written_path(tmp / ("pages/p" + std::to_string(i % 50 + t) + ".md"));
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(handle.written_paths().size(), 53u);
}

TEST(WikiIndexSlot, KeepsTheFirstSuccessAndRetriesAfterAFailure) {
  test_support::TempDir tmp;
  std::atomic<int> calls{0};
  std::atomic<bool> fail_next{true};
  WikiIndexSlot slot([&]() -> base::WikiResult<std::unique_ptr<WikiIndex>> {
    ++calls;
    // The pause keeps an open in progress long enough for the other threads to arrive during it.
    std::this_thread::sleep_for(10ms);
    // The exchange yields true just once, so the first call fails and later ones open the index.
    if (fail_next.exchange(false)) return base::fail(WikiError::io("Could not find home directory"));
    return open_index(tmp.path());
  });
  auto failed = slot.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "io error: Could not find home directory");

  // Each thread writes its own element, so no lock is needed; a failed get leaves null, which the
  // loop below reports.
  std::vector<const WikiIndex*> seen(6, nullptr);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < seen.size(); ++i) {
    callers.emplace_back([&, i] {
      auto got = slot.get();
      if (got) seen[i] = *got;
    });
  }
  for (auto& c : callers) c.join();
  // One failed call and one successful call: the six threads shared a single open.
  EXPECT_EQ(calls, 2);
  for (const WikiIndex* handle : seen) {
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(handle, seen[0]);
  }
}

TEST(SharedWiki, FailsWithoutHomeThenOpensOnceTheRootIsKnown) {
  test_support::TempDir tmp;
  test_support::ScopedEnv env;
  env.unset(std::string(kWikiRootEnvVar));
  env.unset("HOME");
  // Calls the initialisation directly, so the failure is seen even if the process-wide handle is
  // already open.
  auto no_home = init_shared_wiki();
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error().kind, WikiError::Kind::Io);
  EXPECT_EQ(no_home.error().message(), "io error: Could not find home directory");

  fs::path root = tmp / "shared";
  env.set(std::string(kWikiRootEnvVar), root.string());
  auto first = shared_wiki();
  ASSERT_TRUE(first) << first.error().message();
  auto second = shared_wiki();
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  // The first open of this process created the content folders too.
  if ((*first)->root() == root) {
    // Reached only when this test made the first successful open; otherwise the handle keeps the
    // earlier root and these folders prove nothing.
    EXPECT_TRUE(fs::is_directory(root / "concepts"));
  }
}

}  // namespace
}  // namespace core::index
