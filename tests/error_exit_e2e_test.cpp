// How a failed command ends: the text or JSON error on standard error and
// status 1; usage errors (status 2), help and version (status 0); a refused
// page write; failed writes to standard output.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

struct Case {
  std::vector<std::string> args;
  std::string err;
};

void expect_failures(const RunOptions& options, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    RunResult r = run_cli(c.args, options);
    std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_EQ(r.status, 1) << name;
  }
}

const std::string kNotDirectory = "Not a directory (os error 20)";

TEST(ErrorExit, FolderFailureInTextAndJsonForm) {
  FixtureWiki wiki;
  wiki.dir().write("wiki/daily", "a file where a folder belongs");
  const std::string& os = kNotDirectory;
  expect_failures(wiki.options(), {
                                      // init adds its context; the other commands pass the system's message alone.
                                      {{"init"}, "error: failed to create wiki directories: " + os + "\n"},
                                      {{"stats"}, "error: " + os + "\n"},
                                      {{"reindex", "--full"}, "error: " + os + "\n"},
                                      {{"health"}, "error: " + os + "\n"},
                                      // JSON: the outermost message alone, four lines.
                                      {{"init", "--json"}, json_error("failed to create wiki directories")},
                                      {{"--json", "backlinks", "x"}, json_error(os)},
                                      // Any raw item "--json" switches, also one the parser takes as the query.
                                      {{"search", "--", "--json"}, json_error(os)},
                                      // Only the exact item counts.
                                      {{"search", "--", "--json=x"}, "error: " + os + "\n"},
                                      {{"search", "--", "--JSON"}, "error: " + os + "\n"},
                                  });
}

TEST(ErrorExit, ChainsWithCauses) {
  FixtureWiki wiki;
  wiki.write_pages();
  ASSERT_EQ(wiki.run({"init"}).status, 0);
  // A database error carries the database's message as its cause, so the
  // text form shows it twice.
  const std::string db_message = "fts5: syntax error near \"'\"";
  RunResult text = wiki.run({"search", "don't"});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "error: sqlite error: " + db_message + ": " + db_message + "\n");

  RunResult json = wiki.run({"search", "don't", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, "{\n  \"ok\": false,\n  \"error\": \"sqlite error: fts5: syntax error near \\\"'\\\"\"\n}\n");

  // An index that cannot be opened: the context, then the failing step.
  FixtureWiki broken;
  broken.dir().write("wiki/.index", "a file where the index folder belongs");
  RunResult open = broken.run({"stats"});
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.err.rfind("error: failed to open wiki index: ", 0), 0u) << open.err;
  EXPECT_EQ(broken.run({"stats", "--json"}).err, json_error("failed to open wiki index"));
}

TEST(ErrorExit, UsageErrorsHelpAndVersion) {
  FixtureWiki wiki;
  struct ParseCase {
    std::vector<std::string> args;
    int status;
    bool to_stdout;
  };
  const std::vector<ParseCase> cases = {
      {{"bogus", "--json"}, 2, false},  // usage errors stay plain text
      {{"stats", "--json=x"}, 2, false},        {{"search", "--json"}, 2, false}, {{}, 2, false}, {{"--help"}, 0, true},
      {{"stats", "--help", "--json"}, 0, true}, {{"--version"}, 0, true},
  };
  for (const auto& c : cases) {
    RunResult r = wiki.run(c.args);
    std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << name;
    const std::string& shown = c.to_stdout ? r.out : r.err;
    const std::string& silent = c.to_stdout ? r.err : r.out;
    EXPECT_FALSE(shown.empty()) << name;
    EXPECT_EQ(silent, "") << name;
    EXPECT_NE(shown.front(), '{') << name;
  }
  EXPECT_EQ(wiki.run({"--version", "--json"}).out, "lumarq-cli 1.0.0\n");
  // Nothing ran: no folder was created.
  EXPECT_FALSE(std::filesystem::exists(wiki.root()));
}

TEST(ErrorExit, RefusedPageWriteTouchesNothing) {
  FixtureWiki wiki;
  expect_failures(wiki.options(),
                  {{{"pages", "write", "../a.md", "--content", "x"}, "error: other: invalid page path: ../a.md\n"}});
  EXPECT_FALSE(std::filesystem::exists(wiki.root()));
}

TEST(ErrorExit, FailedWritesToStandardOutput) {
  FixtureWiki wiki;
  struct WriteCase {
    std::vector<std::string> args;
    StdoutTarget target;
    std::string err;
  };
  const std::string text = "error: failed to write to standard output\n";
  const std::vector<WriteCase> cases = {
      {{"stats"}, StdoutTarget::kClosedPipe, text},
      {{"stats"}, StdoutTarget::kDevFull, text},
      {{"stats", "--json"}, StdoutTarget::kDevFull, json_error("failed to write to standard output")},
      {{"--version"}, StdoutTarget::kDevFull, text},
      {{"--help"}, StdoutTarget::kClosedPipe, text},
  };
  for (const auto& c : cases) {
    RunOptions options = wiki.options();
    options.stdout_target = c.target;
    RunResult r = run_cli(c.args, options);
    std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_EQ(r.status, 1) << name;
  }
}

}  // namespace
}  // namespace e2e
