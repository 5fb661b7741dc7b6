#include "core/sqlite/index_pool.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "core/test_support/temp_dir.h"

namespace core::sqlite {
namespace {

using namespace std::chrono_literals;

PoolOptions fast_options(size_t size = 8) {
  PoolOptions options;
  options.size = size;
  options.build_timeout = 200ms;
  options.checkout_timeout = 50ms;
  return options;
}

std::string pragma_text(Connection& conn, const std::string& name) {
  auto stmt = conn.prepare("PRAGMA " + name);
  EXPECT_TRUE(stmt);
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  return stmt->column_text(0);
}

TEST(IndexPool, OpensEveryConnectionWithTheConnectionSettings) {
  test_support::TempDir tmp;
  auto pool = IndexPool::open(tmp / "wiki.db");
  ASSERT_TRUE(pool) << pool.error().message();
  EXPECT_EQ((*pool)->size(), 8u);
  EXPECT_EQ((*pool)->idle_count(), 8u);
  EXPECT_TRUE(std::filesystem::exists(tmp / "wiki.db"));

  std::vector<PooledConnection> all;
  for (int i = 0; i < 8; ++i) {
    auto conn = (*pool)->checkout();
    ASSERT_TRUE(conn) << conn.error().message();
    all.push_back(std::move(*conn));
  }
  for (auto& conn : all) {
    EXPECT_EQ(pragma_text(*conn, "journal_mode"), "wal");
    EXPECT_EQ(pragma_text(*conn, "synchronous"), "1");  // NORMAL
    EXPECT_EQ(pragma_text(*conn, "foreign_keys"), "1");
    EXPECT_EQ(pragma_text(*conn, "temp_store"), "2");  // MEMORY
    EXPECT_EQ(pragma_text(*conn, "cache_size"), "-32000");
    EXPECT_EQ(pragma_text(*conn, "busy_timeout"), "5000");
  }
  EXPECT_EQ((*pool)->idle_count(), 0u);
  all.clear();
  EXPECT_EQ((*pool)->idle_count(), 8u);
}

TEST(IndexPool, CheckoutTimesOutWhenEveryConnectionIsOut) {
  test_support::TempDir tmp;
  auto pool = IndexPool::open(tmp / "wiki.db", fast_options(2));
  ASSERT_TRUE(pool) << pool.error().message();
  auto a = (*pool)->checkout();
  auto b = (*pool)->checkout();
  ASSERT_TRUE(a && b);
  auto c = (*pool)->checkout();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind, WikiError::Kind::Pool);
  EXPECT_EQ(c.error().message(), "pool error: timed out waiting for connection");

  // A returned connection serves the next check-out; moving a guard does not return it twice.
  PooledConnection moved = std::move(*a);
  PooledConnection target = std::move(*b);
  target = std::move(moved);  // gives b's connection back
  EXPECT_EQ((*pool)->idle_count(), 1u);
  auto d = (*pool)->checkout();
  EXPECT_TRUE(d);
  EXPECT_EQ((*pool)->idle_count(), 0u);
}

TEST(IndexPool, WaitingCheckoutGetsAConnectionGivenBackByAnotherThread) {
  test_support::TempDir tmp;
  PoolOptions options = fast_options(1);
  options.checkout_timeout = 10s;
  auto pool = IndexPool::open(tmp / "wiki.db", options);
  ASSERT_TRUE(pool) << pool.error().message();
  auto held = (*pool)->checkout();
  ASSERT_TRUE(held);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto conn = (*pool)->checkout();
    got = conn.has_value() && (*conn)->execute("SELECT 1").has_value();
  });
  std::this_thread::sleep_for(20ms);
  { PooledConnection release = std::move(*held); }
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ((*pool)->idle_count(), 1u);
}

// Mended: a file that is no database made every command wait the whole
// 30 s before it failed; only a locked database is worth waiting for, so
// the build fails at once with the connection's error.
TEST(IndexPool, BuildFailsAtOnceWhenTheFileIsNoDatabase) {
  test_support::TempDir tmp;
  tmp.write("wiki.db", std::string(4096, 'x'));
  PoolOptions options = fast_options();
  options.build_timeout = 30s;
  auto pool = IndexPool::open(tmp / "wiki.db", options);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().kind, WikiError::Kind::Pool);
  EXPECT_EQ(pool.error().text, "file is not a database");
}

TEST(IndexPool, ConnectionThatCannotBeSetUpAtFirstUseFailsTheCheckoutAndStays) {
  test_support::TempDir tmp;
  auto pool = IndexPool::open(tmp / "wiki.db", fast_options(2));
  ASSERT_TRUE(pool) << pool.error().message();
  auto first = (*pool)->checkout();  // the connection set up at the build
  ASSERT_TRUE(first);
  {
    // Another program overwrites the file with something that is no database.
    std::FILE* f = std::fopen((tmp / "wiki.db").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::string junk(100, 'x');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  auto second = (*pool)->checkout();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "pool error: file is not a database");
  EXPECT_EQ((*pool)->idle_count(), 1u);  // kept for a later try
}

// The build opens one connection; the others are opened when a check-out
// first needs them (here after their folder has gone, so the open fails).
TEST(IndexPool, OpensFurtherConnectionsAtTheirFirstCheckout) {
  test_support::TempDir tmp;
  std::filesystem::create_directories(tmp / "index");
  auto pool = IndexPool::open(tmp / "index" / "wiki.db", fast_options(3));
  ASSERT_TRUE(pool) << pool.error().message();
  std::filesystem::remove_all(tmp / "index");

  auto first = (*pool)->checkout();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ((*pool)->idle_count(), 2u);
  auto second = (*pool)->checkout();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "pool error: unable to open database file");
  EXPECT_EQ((*pool)->idle_count(), 2u);  // the room stays for a later try

  std::filesystem::create_directories(tmp / "index");
  auto third = (*pool)->checkout();
  ASSERT_TRUE(third) << third.error().message();
  EXPECT_EQ(pragma_text(**third, "journal_mode"), "wal");
  EXPECT_EQ((*pool)->idle_count(), 1u);
}

TEST(IndexPool, TakesAFileUriLookalikeAsAPlainFileName) {
  test_support::TempDir tmp;
  std::filesystem::path dir = tmp / "file:wiki?mode=memory";
  std::filesystem::create_directories(dir);
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  auto pool = IndexPool::open("file:wiki?mode=memory/wiki.db", fast_options(1));
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(pool) << pool.error().message();
  EXPECT_TRUE(std::filesystem::exists(dir / "wiki.db"));
}

}  // namespace
}  // namespace core::sqlite
