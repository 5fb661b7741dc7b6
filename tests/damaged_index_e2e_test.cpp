// A damaged index: a database file whose pages or header were overwritten.
// Reads fail with the damage instead of printing empty results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

// The integer that `sql` gives on the wiki's database.
int64_t query_integer(const FixtureWiki& wiki, const std::string& sql) {
  const std::string path = wiki.root() + "/.index/wiki.db";
  int64_t value = -1;
  if (auto db = core::sqlite::Connection::open_read_only(path)) {
    auto stmt = (*db)->prepare(sql);
    if (stmt) {
      auto row = stmt->step();
      if (row && *row) value = stmt->column_int64(0);
    }
  }
  if (value < 0) throw std::runtime_error("cannot read " + sql);
  return value;
}

// Overwrites `size` bytes at `offset` of the wiki's database file.
void overwrite_database(const FixtureWiki& wiki, int64_t offset, size_t size) {
  const std::string path = wiki.root() + "/.index/wiki.db";
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, static_cast<long>(offset), SEEK_SET), 0);
  const std::string junk(size, '\xA5');
  ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), f), junk.size());
  std::fclose(f);
}

// Overwrites the root page of `table` (the whole table for a small one).
void damage_table(const FixtureWiki& wiki, const std::string& table) {
  wiki.sql("PRAGMA wal_checkpoint(TRUNCATE)");  // everything in the file, nothing in the log
  const int64_t page_size = query_integer(wiki, "PRAGMA page_size");
  const int64_t root = query_integer(wiki, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
  overwrite_database(wiki, (root - 1) * page_size, static_cast<size_t>(page_size));
}

class DamagedIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    wiki.write_pages();
    RunResult init = wiki.run({"init"});
    ASSERT_EQ(init.status, 0) << init.err;
  }

  FixtureWiki wiki;
};

// Mended: with the references' pages damaged, health printed dead_refs=0
// and status 0, as if the list were empty; a read that meets the damage now
// fails with it.
TEST_F(DamagedIndex, ReadsFailInsteadOfPrintingEmptyLists) {
  damage_table(wiki, "refs");
  const std::string damaged = "sqlite error: database disk image is malformed";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"health"}, std::vector<std::string>{"graph"},
                                               std::vector<std::string>{"graph", "--neighbors", "concepts/alpha.md"}}) {
    RunResult r = wiki.run(args);
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err.rfind("error: " + damaged, 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1) << args[0];
  }
}

// Mended: with damaged pages the doctor synced and reported the index as
// fine; it now runs the database's quick check and reports the damage, with
// the full rebuild as the repair.
TEST_F(DamagedIndex, DoctorReportsTheDamage) {
  damage_table(wiki, "refs");
  RunResult r = wiki.run({"doctor"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("doctor=needs attention\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("index_open=false index_synced=false\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("recommendation=run `lumarq-cli reindex --full` and retry\n"), std::string::npos) << r.out;
  RunResult json = wiki.run({"doctor", "--json"});
  EXPECT_NE(json.out.find("\"error\": \"index is damaged: "), std::string::npos) << json.out;
  EXPECT_EQ(json.status, 0);
}

// The files of the index folder whose names start with `prefix`.
std::vector<std::string> index_files(const FixtureWiki& wiki, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(wiki.root() + "/.index")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Mended: a damaged index could not be repaired: every command failed (after
// waiting 30 s for a damaged header) and the recommended full rebuild failed
// the same way. The rebuild now moves the damaged database aside, kept under
// .index for recovery by hand and named on standard error, and rebuilds
// from the page files.
TEST(DamagedIndexRebuild, FullRebuildSetsTheDamagedDatabaseAsideAndStartsAfresh) {
  struct Case {
    std::string name;
    std::function<void(const FixtureWiki&)> damage;
    std::string failure;  // of a read before the rebuild
  };
  const std::vector<Case> cases = {
      {"header",
       [](const FixtureWiki& w) {
         w.sql("PRAGMA wal_checkpoint(TRUNCATE)");
         overwrite_database(w, 0, 100);
       },
       "error: failed to open wiki index: other: pool init: file is not a database\n"},
      {"pages", [](const FixtureWiki& w) { damage_table(w, "refs"); },
       "error: sqlite error: database disk image is malformed: database disk image is malformed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureWiki wiki;
    wiki.write_pages();
    ASSERT_EQ(wiki.run({"init"}).status, 0);
    c.damage(wiki);
    expect_runs(wiki, {{{"health"}, "", c.failure, 1}});

    RunResult rebuilt = wiki.run({"reindex", "--full"});
    EXPECT_EQ(rebuilt.out, "scanned=3 unchanged=0 updated=3 deleted=0 errors=0 blocks=6 refs=5\n");
    EXPECT_EQ(rebuilt.status, 0);
    const std::vector<std::string> aside = index_files(wiki, "wiki.db.damaged-");
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(rebuilt.err.rfind("warning: the index is damaged (", 0), 0u) << rebuilt.err;
    EXPECT_NE(rebuilt.err.find("); it was moved to " + wiki.root() + "/.index/" + aside[0] +
                               " and is rebuilt from the page files\n"),
              std::string::npos)
        << rebuilt.err;
    expect_outputs(wiki, {{{"stats"}, "pages=3 blocks=6 refs=5 dead_refs=1 concepts=2 sources=0 raw=0\n"}});
    // A sound index is rebuilt in place.
    RunResult again = wiki.run({"reindex", "--full"});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(index_files(wiki, "wiki.db.damaged-"), aside);
  }
}

}  // namespace
}  // namespace e2e
