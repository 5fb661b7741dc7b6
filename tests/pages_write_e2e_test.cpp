// pages write: the content from --content, --file or standard input, in text
// and JSON form, the path errors, and the page as pages read, outline and get
// show it afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

class PagesWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    wiki.write_pages();
    RunResult init = wiki.run({"init"});
    ASSERT_EQ(init.status, 0) << init.err;
  }

  RunResult run_with_stdin(const std::vector<std::string>& args, const std::string& stdin_text) const {
    RunOptions options = wiki.options();
    options.stdin_text = stdin_text;
    return run_cli(args, options);
  }

  FixtureWiki wiki;
};

TEST_F(PagesWrite, FromValueThenReadBack) {
  const std::string text = "# Alpha again ^b-AlphaH01\n\n- one ^b-NewItm01\n  - two ^b-NewItm02\n";
  expect_runs(wiki, {
                        {{"pages", "write", "concepts/alpha.md", "--content", text}, "written\n"},
                        {{"pages", "read", "concepts/alpha.md"}, text},
                        {{"pages", "outline", "concepts/alpha.md"},
                         "  b-AlphaH01\tAlpha again\n    b-NewItm01\tone\n      b-NewItm02\ttwo\n"},
                        {{"pages", "get", "concepts/alpha.md"}, "concepts/alpha.md\tAlpha again\n"},
                        // The page path is repeated as typed.
                        {{"--json", "pages", "write", "./pages/deep/new.md", "--content", "Fresh ^b-Fresh001"},
                         "{\n  \"page\": \"./pages/deep/new.md\",\n  \"written\": true\n}\n"},
                        {{"pages", "outline", "pages/deep/new.md"}, "  b-Fresh001\tFresh\n"},
                    });
}

TEST_F(PagesWrite, FromFileAndStandardInput) {
  wiki.dir().write("input.md", "# From a file\n");
  expect_runs(wiki, {
                        {{"pages", "write", "pages/filed.md", "--file", "input.md"}, "written\n"},
                        {{"pages", "read", "pages/filed.md"}, "# From a file\n"},
                    });
  EXPECT_NE(wiki.run({"pages", "get", "pages/filed.md", "--json"}).out.find("\"title\": \"From a file\""),
            std::string::npos);

  RunResult piped = run_with_stdin({"pages", "write", "daily/piped.md"}, "  # Piped\n\nkept as given  ");
  EXPECT_EQ(piped.out, "written\n");
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(wiki.run({"pages", "read", "daily/piped.md"}).out, "  # Piped\n\nkept as given  ");

  // An empty standard input writes an empty page.
  RunResult empty = run_with_stdin({"pages", "write", "daily/piped.md", "--json"}, "");
  EXPECT_EQ(empty.out, "{\n  \"page\": \"daily/piped.md\",\n  \"written\": true\n}\n");
  EXPECT_EQ(wiki.run({"pages", "read", "daily/piped.md"}).out, "");
  EXPECT_EQ(wiki.run({"pages", "outline", "daily/piped.md"}).out, "\n");
}

TEST_F(PagesWrite, Failures) {
  const std::string missing = wiki.dir().path().string() + "/missing.md";
  expect_runs(wiki, {
                        {{"pages", "write", "../outside.md", "--content", "x"},
                         "",
                         "error: other: invalid page path: ../outside.md\n",
                         1},
                        {{"pages", "write", "pages/notes.txt", "--content", "x"},
                         "",
                         "error: other: page must be a markdown file: pages/notes.txt\n",
                         1},
                        {{"pages", "write", "pages/new.md", "--file", missing},
                         "",
                         "error: failed to read " + missing + ": No such file or directory (os error 2)\n",
                         1},
                        {{"pages", "write", "pages/new.md", "--file", missing, "--json"},
                         "",
                         json_error("failed to read " + missing),
                         1},
                    });
  RunResult bad = run_with_stdin({"pages", "write", "pages/new.md"}, "caf\xE9\n");
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "error: stream did not contain valid UTF-8\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_FALSE(std::filesystem::exists(wiki.root() + "/pages/new.md"));
  EXPECT_FALSE(std::filesystem::exists(wiki.dir().path() / "outside.md"));
}

// Mended: a page the index could not take was written, then the command
// failed with SQLite's text, printed twice. It is refused before anything is
// written, once, in the words a sync uses.
TEST_F(PagesWrite, APageTheIndexCannotTakeIsRefusedUnwritten) {
  expect_runs(wiki,
              {
                  {{"pages", "write", "pages/copy.md", "--content", "Copied ^b-AlphaP01\n"},
                   "",
                   "error: other: cannot write pages/copy.md: anchor b-AlphaP01 already belongs to "
                   "concepts/alpha.md\n",
                   1},
                  {{"pages", "write", "pages/twice.md", "--content", "A ^b-Twice001\n\nB ^b-Twice001\n", "--json"},
                   "",
                   json_error("other: cannot write pages/twice.md: anchor b-Twice001 is written twice in the page"),
                   1},
              });
  EXPECT_FALSE(std::filesystem::exists(wiki.root() + "/pages/copy.md"));
  EXPECT_FALSE(std::filesystem::exists(wiki.root() + "/pages/twice.md"));
}

}  // namespace
}  // namespace e2e
