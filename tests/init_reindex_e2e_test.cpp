// init and reindex: folder creation, sync and full rebuild, and their counts.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

TEST(Init, CreatesTheFoldersOfAFreshWiki) {
  FixtureWiki wiki;
  expect_outputs(wiki,
                 {{{"init"}, "Initialized wiki at " + wiki.root() + "\nscanned=0 updated=0 deleted=0 errors=0\n"}});
  for (const char* folder : {"daily", "concepts", "sources", "pages", "raw", ".index"}) {
    EXPECT_TRUE(std::filesystem::is_directory(wiki.root() + "/" + folder)) << folder;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(wiki.root() + "/.index/wiki.db"));
}

TEST(Init, SyncsAnExistingWikiWithoutRebuilding) {
  FixtureWiki wiki;
  wiki.write_pages();
  expect_outputs(wiki, {
                           {{"init", "--json"},
                            "{\n  \"scanned\": 3,\n  \"unchanged\": 0,\n  \"updated\": 3,\n  \"deleted\": 0,\n"
                            "  \"errors\": 0,\n  \"blocks\": 6,\n  \"refs\": 5\n}\n"},
                       });
  wiki.pin_times_and_reviews();
  wiki.dir().write("wiki/pages/new.md", "# New ^b-NewHead1\n");
  expect_outputs(
      wiki, {
                {{"init"}, "Initialized wiki at " + wiki.root() + "\nscanned=4 updated=1 deleted=0 errors=0\n"},
                // A rebuild would have dropped the review states.
                {{"review", "--status", "flagged"}, "b-BetaDef1\tconcepts/beta.md:6\tBeta is defined here. #topic\n"},
            });
}

TEST(Reindex, SyncsChangesAndRebuildsWithFull) {
  FixtureWiki wiki;
  wiki.write_pages();
  expect_outputs(wiki,
                 {
                     {{"init"}, "Initialized wiki at " + wiki.root() + "\nscanned=3 updated=3 deleted=0 errors=0\n"},
                     {{"reindex"}, "scanned=3 unchanged=3 updated=0 deleted=0 errors=0 blocks=0 refs=0\n"},
                 });
  wiki.pin_times_and_reviews();

  // One page changed, one removed, one added.
  wiki.dir().write("wiki/concepts/beta.md",
                   "# Beta ^b-BetaH001\n\nBeta is defined here. #topic ^b-BetaDef1\n\nMore. ^b-BetaMor1\n");
  std::filesystem::remove(wiki.root() + "/daily/2026-01-01.md");
  wiki.dir().write("wiki/pages/new.md", "# New ^b-NewHead1\n");
  expect_outputs(
      wiki, {
                {{"reindex"}, "scanned=3 unchanged=1 updated=2 deleted=1 errors=0 blocks=4 refs=1\n"},
                // The sync keeps the review state of a block that is still there.
                {{"review", "--status", "flagged"}, "b-BetaDef1\tconcepts/beta.md:3\tBeta is defined here. #topic\n"},
                {{"reindex", "--full", "--json"},
                 "{\n  \"scanned\": 3,\n  \"unchanged\": 0,\n  \"updated\": 3,\n  \"deleted\": 0,\n"
                 "  \"errors\": 0,\n  \"blocks\": 6,\n  \"refs\": 3\n}\n"},
                // The rebuild empties the block tables, and the review states with them.
                {{"review", "--status", "flagged"}, "\n"},
                {{"stats"}, "pages=3 blocks=6 refs=3 dead_refs=0 concepts=2 sources=0 raw=0\n"},
            });
}

// Mended: a page that could not be indexed was only counted in errors=N;
// each is now named on standard error with its reason, while the report and
// the exit status stay as they were.
TEST(Reindex, NamesEachPageErrorOnStandardError) {
  FixtureWiki wiki;
  wiki.dir().write("wiki/pages/a.md", "# A ^b-Dupl0001\n");
  wiki.dir().write("wiki/pages/b.md", "# B ^b-Dupl0001\n");
  const std::string warning = "warning: pages/b.md: anchor b-Dupl0001 already belongs to pages/a.md\n";
  expect_runs(
      wiki,
      {
          {{"init"}, "Initialized wiki at " + wiki.root() + "\nscanned=2 updated=1 deleted=0 errors=1\n", warning},
          {{"reindex", "--full"}, "scanned=2 unchanged=0 updated=1 deleted=0 errors=1 blocks=1 refs=0\n", warning},
          {{"reindex"}, "scanned=2 unchanged=1 updated=0 deleted=0 errors=1 blocks=0 refs=0\n", warning},
      });
}

// The number of pages in a copy of the database file alone, as a backup
// that copies only wiki.db would hold it.
std::string pages_in_copy_of_database(const FixtureWiki& wiki, const std::string& name) {
  const std::string copy = wiki.dir().path().string() + "/" + name + ".db";
  std::filesystem::copy_file(wiki.root() + "/.index/wiki.db", copy);
  std::string count = "no database";
  if (auto db = core::sqlite::Connection::open_read_only(copy)) {
    auto stmt = (*db)->prepare("SELECT COUNT(*) FROM pages");
    if (!stmt) {
      count = stmt.error().text;
    } else if (auto row = stmt->step(); row && *row) {
      count = stmt->column_text(0);
    }
  }
  return count;
}

// Mended: the index stayed in the write-ahead log after a command, so a copy
// of wiki.db alone was an empty index; every command that wrote now leaves
// the database file whole.
TEST(Reindex, LeavesTheDatabaseFileWholeAfterWriting) {
  FixtureWiki wiki;
  wiki.write_pages();
  ASSERT_EQ(wiki.run({"init"}).status, 0);
  EXPECT_EQ(pages_in_copy_of_database(wiki, "after-init"), "3");
  wiki.dir().write("wiki/pages/new.md", "# New\n");
  ASSERT_EQ(wiki.run({"reindex"}).status, 0);
  EXPECT_EQ(pages_in_copy_of_database(wiki, "after-sync"), "4");
  std::filesystem::remove(wiki.root() + "/concepts/beta.md");
  ASSERT_EQ(wiki.run({"reindex", "--full"}).status, 0);
  EXPECT_EQ(pages_in_copy_of_database(wiki, "after-rebuild"), "3");
}

// Mended: parallel syncs and rebuilds of one wiki failed with "database is
// locked" or counted thousands of page errors; they now take turns.
TEST(Reindex, ParallelSyncsAndRebuildsTakeTurns) {
  FixtureWiki wiki;
  constexpr int kPages = 60;
  for (int i = 0; i < kPages; ++i) {
    char anchor[16];
    std::snprintf(anchor, sizeof anchor, "b-Par%05d", i);
    wiki.dir().write("wiki/pages/p" + std::to_string(i) + ".md", "# P" + std::to_string(i) + " ^" + anchor +
                                                                     "\n\nsee [[P" + std::to_string((i + 1) % kPages) +
                                                                     "]] and ((" + anchor + "))\n");
  }
  ASSERT_EQ(wiki.run({"init"}).status, 0);
  std::vector<RunResult> results(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      results[i] =
          wiki.run(i % 2 == 0 ? std::vector<std::string>{"reindex", "--full"} : std::vector<std::string>{"reindex"});
    });
  }
  for (std::thread& t : threads) t.join();
  for (const RunResult& r : results) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(" errors=0 "), std::string::npos) << r.out;
  }
  const std::string clean = "pages=60 blocks=120 refs=120 dead_refs=0 concepts=0 sources=0 raw=0\n";
  EXPECT_EQ(wiki.run({"stats"}).out, clean);
}

TEST(WikiRootOption, IsStoredAsTypedAndResolvedByTheStore) {
  FixtureWiki wiki;
  const std::string other = wiki.dir().path().string() + "/other";
  const std::string default_root = wiki.home() + "/.quorix/wiki";
  struct Case {
    std::string name;
    std::optional<std::string> env_root;
    std::string option;
    std::string root_used;
  };
  const std::vector<Case> cases = {
      {"an empty value means the default root", std::nullopt, "", default_root},
      {"blanks around the path are trimmed", std::nullopt, "  " + other + " \t", other},
      {"the option overrides the environment", wiki.root(), other, other},
      {"an empty value replaces the environment's root", wiki.root(), "", default_root},
  };
  for (const auto& c : cases) {
    RunOptions options = wiki.options();
    options.env["VESK_WIKI_ROOT"] = c.env_root;
    RunResult r = run_cli({"--wiki-root", c.option, "init"}, options);
    EXPECT_EQ(r.out, "Initialized wiki at " + c.root_used + "\nscanned=0 updated=0 deleted=0 errors=0\n") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(c.root_used + "/.index")) << c.name;
  }
  // The environment's root was never used.
  EXPECT_FALSE(std::filesystem::exists(wiki.root()));

  // Mended: a path that is not UTF-8 (Linux paths need not be) is the wiki
  // the user named; it used to fall back to the default root and write there.
  std::filesystem::remove_all(wiki.home() + "/.quorix");
  RunResult r = run_cli({"--wiki-root", other + "-\xFF", "init"}, wiki.options());
  EXPECT_EQ(r.out, "Initialized wiki at " + other + "-\xEF\xBF\xBD\nscanned=0 updated=0 deleted=0 errors=0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(other + "-\xFF/.index"));
  EXPECT_FALSE(std::filesystem::exists(default_root));
}

// Every command that touches the wiki works in the root the option names,
// not in the one of VESK_WIKI_ROOT, and finds there what the variable would
// have found.
TEST(WikiRootOption, ReachesEveryCommand) {
  FixtureWiki wiki;
  wiki.write_pages();
  wiki.dir().write("docs/notes.md", "# Notes\n\nAlpha is noted here.\n");
  wiki.dir().write("emptybin/.keep", "");
  const std::string elsewhere = wiki.dir().path().string() + "/elsewhere";
  RunOptions through_option = wiki.options();
  through_option.env["VESK_WIKI_ROOT"] = elsewhere;
  through_option.env["PATH"] = wiki.dir().path().string() + "/emptybin";  // no converter
  RunOptions through_variable = through_option;
  through_variable.env["VESK_WIKI_ROOT"] = wiki.root();
  auto with_option = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--wiki-root", wiki.root()});
    return run_cli(args, through_option);
  };

  const std::vector<std::vector<std::string>> commands = {
      {"init"},
      {"doctor"},
      {"stats"},
      {"reindex"},
      {"reindex", "--full"},
      {"pages", "list"},
      {"pages", "read", "concepts/alpha.md"},
      {"pages", "write", "pages/new.md", "--content", "# New ^b-NewHead1\n"},
      {"pages", "outline", "concepts/alpha.md"},
      {"pages", "get", "concepts/alpha.md"},
      {"search", "Alpha"},
      {"ask", "What is Alpha?"},
      {"backlinks", "Alpha"},
      {"graph"},
      {"review"},
      {"health"},
      {"import", "docs/notes.md"},
      {"ingest", "docs/notes.md"},
      {"maintain"},
      {"workflows", "list"},
  };
  for (const auto& args : commands) {
    RunResult r = with_option(args);
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args);
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  EXPECT_TRUE(std::filesystem::is_regular_file(wiki.root() + "/pages/new.md"));

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"stats"}, {"pages", "list"}, {"search", "Alpha"}, {"health", "--json"}, {"capabilities"}}) {
    RunResult by_option = with_option(args);
    RunResult by_variable = run_cli(args, through_variable);
    EXPECT_EQ(by_option.out, by_variable.out) << ::testing::PrintToString(args);
    EXPECT_EQ(by_option.status, 0) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace e2e
