#pragma once
// A small wiki for the command tests: three pages whose blocks all carry
// anchors, so block ids are known, with one dead link, a page link, a block
// reference and a tag. Each test gets its own folder with a private HOME, so
// no command can touch the real default root.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/sqlite/sqlite_db.h"
#include "tests/cli_runner.h"

namespace e2e {

class FixtureWiki {
 public:
  // The wiki root (not created yet) and a private home folder.
  FixtureWiki() { dir_.write("home/.keep", ""); }

  std::string root() const { return (dir_.path() / "wiki").string(); }
  std::string home() const { return (dir_.path() / "home").string(); }
  const TempDir& dir() const { return dir_; }

  // HOME set to the private home, VESK_WIKI_ROOT to the root.
  RunOptions options() const {
    RunOptions options;
    options.env["HOME"] = home();
    options.env["VESK_WIKI_ROOT"] = root();
    options.cwd = dir_.path();
    return options;
  }
  RunResult run(const std::vector<std::string>& args) const { return run_cli(args, options()); }

  // Writes the three pages under the root.
  void write_pages() const {
    dir_.write("wiki/concepts/alpha.md",
               "# Alpha ^b-AlphaH01\n\nAlpha links to [[Beta]] and ((b-BetaDef1)). ^b-AlphaP01\n");
    dir_.write("wiki/concepts/beta.md",
               "---\ntags: [x]\n---\n# Beta ^b-BetaH001\n\nBeta is defined here. #topic ^b-BetaDef1\n");
    dir_.write("wiki/daily/2026-01-01.md",
               "# 2026-01-01 ^b-DayH0001\n\n- Met [[Alpha]] and [[Nowhere]]. ^b-DayItem1\n");
  }

  // Runs statements on the wiki's index database directly: for states that
  // no command of this build sets (review states) and for fixed times.
  void sql(const std::string& statements) const {
    std::string path = root() + "/.index/wiki.db";
    auto db = core::sqlite::Connection::open(path, /*create=*/false);
    if (!db) throw std::runtime_error("cannot open " + path);
    if (auto done = (*db)->execute(statements); !done) throw std::runtime_error("sql failed: " + done.error().text);
  }

  // Fixed block times (b-AlphaH01 oldest, b-DayItem1 newest) and review
  // states: b-AlphaH01 approved, b-BetaDef1 flagged, b-DayItem1 rejected.
  void pin_times_and_reviews() const {
    sql("UPDATE blocks SET created_at = 1000, updated_at = CASE id "
        "WHEN 'b-AlphaH01' THEN 1001 WHEN 'b-AlphaP01' THEN 1002 WHEN 'b-BetaH001' THEN 1003 "
        "WHEN 'b-BetaDef1' THEN 1004 WHEN 'b-DayH0001' THEN 1005 ELSE 1006 END;"
        "INSERT INTO block_meta (block_id, source, verification, created_at) VALUES "
        "('b-AlphaH01', 'user_created', 'approved', 900), ('b-BetaDef1', 'user_created', 'flagged', 901), "
        "('b-DayItem1', 'llm_generated', 'rejected', 902);");
  }

 private:
  TempDir dir_;
};

// A command line and all it must give: its whole standard output, its whole
// standard error and its exit status.
struct RunCase {
  std::vector<std::string> args;
  std::string out;
  std::string err = "";
  int status = 0;
};

// Runs each case in order and expects exactly its output, error text and
// status.
inline void expect_runs(const FixtureWiki& wiki, const std::vector<RunCase>& cases) {
  for (const auto& c : cases) {
    RunResult r = wiki.run(c.args);
    std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_EQ(r.status, c.status) << name;
  }
}

// A command line and its whole standard output.
struct OutputCase {
  std::vector<std::string> args;
  std::string out;
};

// Runs each case in order and expects exactly its output, nothing on
// standard error and status 0.
inline void expect_outputs(const FixtureWiki& wiki, const std::vector<OutputCase>& cases) {
  std::vector<RunCase> runs;
  for (const auto& c : cases) runs.push_back({c.args, c.out});
  expect_runs(wiki, runs);
}

// "{status}\t{message}" of each event that `workflows status` lists for the
// task `id`, oldest first.
inline std::vector<std::string> task_events(const FixtureWiki& wiki, const std::string& id) {
  std::vector<std::string> events;
  const std::string text = wiki.run({"workflows", "status", id}).out;
  size_t pos = text.find('\n') + 1;
  while (pos > 0 && pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    events.push_back(line.substr(line.find('\t') + 1));
    pos = end + 1;
  }
  return events;
}

// The JSON form of a failed command on standard error: the outermost
// message alone.
inline std::string json_error(const std::string& message) {
  return "{\n  \"ok\": false,\n  \"error\": \"" + message + "\"\n}\n";
}

}  // namespace e2e
