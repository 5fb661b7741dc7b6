// A wiki on read-only media: a copy of a wiki, taken while its index had its
// write-ahead log and shared-memory file beside it, that the program cannot
// write. Readers work as on the original; writers say that the wiki is
// read-only and change nothing.
//
// The copy is made read-only with permissions when the test does not run as
// root. Root writes whatever the permissions say, so as root the program runs
// in a mount namespace of its own where the copy is bound read-only; where
// that cannot be done (no right to make mount namespaces) the test is
// skipped and says why.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class ReadOnlyWiki : public ::testing::Test {
 protected:
  void SetUp() override {
    wiki_.write_pages();
    ASSERT_EQ(wiki_.run({"init"}).status, 0);
    ASSERT_TRUE(fs::exists(wiki_.root() + "/.index/wiki.db-wal"));
    ASSERT_TRUE(fs::exists(wiki_.root() + "/.index/wiki.db-shm"));
    copy_ = (wiki_.dir().path() / "media" / "wiki").string();
    fs::create_directories(fs::path(copy_).parent_path());
    fs::copy(wiki_.root(), copy_, fs::copy_options::recursive);
    wiki_.dir().write("doc.md", "# Doc\n\nText.\n");
  }

  // Makes the copy read-only for the program (see above); false when the
  // test is skipped.
  bool make_read_only() {
    if (::geteuid() != 0) {
      set_writable(copy_, false);
      made_read_only_ = true;
      return true;
    }
    read_only_.launcher = {
        "unshare", "-m", "sh", "-c", "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
        copy_};
    RunResult probe = run_cli({"--version"}, read_only_);
    if (probe.status != 0) {
      std::cout << "[  SKIPPED ] running as root, and no read-only view of the copy can be made (unshare -m and a "
                   "read-only bind mount need the right to make mount namespaces): "
                << probe.err << "\n";
      return false;
    }
    return true;
  }

  void TearDown() override {
    if (made_read_only_) set_writable(copy_, true);
  }

  // Takes away (or gives back) the write permission of every folder and file
  // under `top`.
  static void set_writable(const std::string& top, bool writable) {
    std::vector<fs::path> paths = {top};
    for (const auto& entry : fs::recursive_directory_iterator(top)) paths.push_back(entry.path());
    for (const fs::path& p : paths) {
      const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
      fs::permissions(p, write, writable ? fs::perm_options::add : fs::perm_options::remove);
    }
  }

  // Runs a command on the copy, through the read-only view.
  RunResult run_copy(const std::vector<std::string>& args) const {
    RunOptions options = read_only_;
    options.env["HOME"] = wiki_.home();
    options.env["VESK_WIKI_ROOT"] = copy_;
    options.cwd = wiki_.dir().path();
    return run_cli(args, options);
  }

  FixtureWiki wiki_;
  std::string copy_;
  RunOptions read_only_;
  bool made_read_only_ = false;
};

// Mended: every command failed with "failed to open wiki index: ... attempt
// to write a readonly database" (the open wrote the wiki's new place).
TEST_F(ReadOnlyWiki, ReadersWorkAsOnTheOriginal) {
  if (!make_read_only()) GTEST_SKIP();
  const std::vector<std::vector<std::string>> readers = {
      {"stats"},
      {"search", "Beta"},
      {"--json", "pages", "get", "concepts/beta.md"},
      {"pages", "list"},
      {"pages", "outline", "concepts/alpha.md"},
      {"health"},
      {"backlinks", "Beta"},
      {"graph"},
      {"workflows", "list"},
  };
  for (const auto& args : readers) {
    RunResult original = wiki_.run(args);
    ASSERT_EQ(original.status, 0) << ::testing::PrintToString(args) << original.err;
    RunResult copy = run_copy(args);
    EXPECT_EQ(copy.err, "") << ::testing::PrintToString(args);
    EXPECT_EQ(copy.status, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(copy.out, original.out) << ::testing::PrintToString(args);
  }
}

TEST_F(ReadOnlyWiki, WritersSayTheWikiIsReadOnlyAndChangeNothing) {
  if (!make_read_only()) GTEST_SKIP();
  const std::string refused = "error: other: the wiki is read-only: " + copy_ + "\n";
  const std::vector<std::vector<std::string>> writers = {
      {"reindex"},
      {"reindex", "--full"},
      {"init"},
      {"pages", "write", "concepts/alpha.md", "--content", "# Changed\n"},
      {"import", "doc.md"},
      {"ingest", "doc.md"},
      {"maintain"},
  };
  const std::string alpha = wiki_.dir().read("media/wiki/concepts/alpha.md");
  for (const auto& args : writers) {
    RunResult r = run_copy(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, refused) << ::testing::PrintToString(args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
  }
  RunResult json = run_copy({"--json", "reindex"});
  EXPECT_EQ(json.err, json_error("other: the wiki is read-only: " + copy_));
  EXPECT_EQ(wiki_.dir().read("media/wiki/concepts/alpha.md"), alpha);
  EXPECT_TRUE(fs::is_empty(copy_ + "/raw"));
}

// Mended: doctor on a read-only wiki said the index could not be opened
// ("failed to synchronize Wiki index") and advised a full rebuild, which
// cannot write either. It checks the index, says the wiki is read-only and
// changes nothing.
TEST_F(ReadOnlyWiki, DoctorSaysTheWikiIsReadOnly) {
  if (!make_read_only()) GTEST_SKIP();
  const std::string advice =
      "the wiki is read-only: its index was checked but cannot be synced; make the wiki writable to sync it";
  RunResult text = run_copy({"doctor"});
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, "doctor=needs attention\nwiki_root=" + copy_ +
                          "\nindex_open=true index_synced=false\nllm_enabled=false fallback=true\n"
                          "recommendation=" +
                          advice +
                          "\nrecommendation=LLM is disabled; ask, ingest, and maintain will use the local fallback\n");
  EXPECT_EQ(text.status, 0);
  RunResult json = run_copy({"--json", "doctor"});
  EXPECT_NE(json.out.find("\"index\": {\n    \"open\": true,\n    \"synced\": false,\n    \"stats\": null,\n"
                          "    \"error\": \"other: the wiki is read-only: " +
                          copy_ + "\"\n  }"),
            std::string::npos)
      << json.out;
}

// An index older than the program cannot be migrated where it cannot be
// written: said as such rather than read with a schema it does not have.
TEST_F(ReadOnlyWiki, AnIndexThatNeedsAnUpgradeIsRefused) {
  {
    auto db = core::sqlite::Connection::open(copy_ + "/.index/wiki.db", /*create=*/false);
    ASSERT_TRUE(db);
    // As a program that has its index open leaves it: log and shared memory beside it.
    ASSERT_TRUE((*db)->keep_log_files_on_close());
    ASSERT_TRUE((*db)->execute("UPDATE meta SET value = '3' WHERE key = 'schema_version'"));
  }
  if (!make_read_only()) GTEST_SKIP();
  RunResult r = run_copy({"stats"});
  EXPECT_EQ(r.err,
            "error: failed to open wiki index: other: the wiki is read-only and its index needs an upgrade "
            "first: " +
                copy_ + "\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace e2e
