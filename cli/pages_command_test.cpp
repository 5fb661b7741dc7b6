/*
 * Runs the pages subcommands through run_pages_command_with against a temporary wiki that each
 * test fills for itself. Most tests are tables of cases that compare the full output or error text
 * and, where order matters, how often the wiki was prepared: 0 shows that a command was refused
 * before the wiki was touched. Files are placed on disk by hand where a test needs something the
 * index does not know or a read must refuse. Several failures are run in both output modes, as the
 * mode must not change an error.
 */
#include "cli/pages_command.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/handler_test_util.h"
#include "cli/output.h"
#include "core/index/page_file.h"
#include "core/index/query/lookups.h"
#include "core/index/query/outline.h"
#include "core/index/query/query_test_util.h"

namespace cli {
namespace {

using core::index::test_util::IndexFixture;
using test_util::HandlerRun;
using test_util::run_handler;

// The input stream lives in this function, so it outlasts the handler that reads from it. Commands
// that take no content ignore `stdin_text`.
HandlerRun run_pages(const IndexFixture& fx, bool json, const PagesCommand& command,
                     const std::string& stdin_text = "") {
  std::istringstream in(stdin_text);
  return run_handler(fx.wiki(), [&](const auto& prepare, std::ostream& out) {
    return run_pages_command_with(json, command, prepare, in, out);
  });
}

TEST(PagesHandler, PrintsPagesFromTheIndexAndFilesFromDisk) {
  core::index::test_util::IndexFixture fx;
  fx.index_page("pages/alpha.md", "# Alpha\n\nFirst para.\n\n- item\n  - nested\n");
  fx.index_page("concepts/beta.md", "Beta text without a line feed");
  // The page text holds no block ids, so the expected outline is built from the ids the index
  // gave. The size checks come first because the text below indexes into `children`.
  auto blocks = core::index::query::page_outline(fx.wiki(), "pages/alpha.md");
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->children.size(), 1u);  // the heading holds the rest
  const auto& heading = blocks->children[0];
  ASSERT_EQ(heading.children.size(), 2u);
  ASSERT_EQ(heading.children[1].children.size(), 1u);
  // Indentation is two spaces a level: the heading has 2, its paragraph and list item 4, the
  // nested item 6.
  const std::string outline_text = "  " + heading.block.id + "\tAlpha\n    " + heading.children[0].block.id +
                                   "\tFirst para.\n    " + heading.children[1].block.id + "\titem\n      " +
                                   heading.children[1].children[0].block.id + "\tnested\n";
  // The JSON cases take their expected values from the same queries, so they test what the command
  // prints and not the queries.
  auto alpha = core::index::query::get_page(fx.wiki(), "pages/alpha.md");
  auto pages = core::index::query::list_pages(fx.wiki());
  ASSERT_TRUE(alpha && pages);

  struct Case {
    std::string name;
    bool json;
    PagesCommand command;
    std::string want;
  };
  // Three results are easy to break: text output of read adds no line feed to a file that ends
  // without one, JSON output of read repeats the page path as typed, "./" included, and the
  // outline of an unknown page is an empty line, not an error.
  const std::vector<Case> cases = {
      {"list text", false, PagesList{}, "concepts/beta.md\tbeta\npages/alpha.md\tAlpha\n"},
      {"list json", true, PagesList{}, pretty_json(*pages) + "\n"},
      {"read text", false, PagesRead{"concepts/beta.md"}, "Beta text without a line feed"},
      {"read json", true, PagesRead{"./concepts/beta.md"},
       "{\n  \"content\": \"Beta text without a line feed\",\n  \"page\": \"./concepts/beta.md\"\n}\n"},
      {"outline text", false, PagesOutline{"pages/alpha.md"}, outline_text},
      {"outline json", true, PagesOutline{"pages/alpha.md"}, pretty_json(*blocks) + "\n"},
      {"outline of an unknown page", false, PagesOutline{"pages/none.md"}, "\n"},
      {"get text", false, PagesGet{"pages/alpha.md"}, "pages/alpha.md\tAlpha\n"},
      {"get json", true, PagesGet{"pages/alpha.md"}, pretty_json(*alpha) + "\n"},
  };
  for (const Case& c : cases) {
    HandlerRun r = run_pages(fx, c.json, c.command);
    EXPECT_EQ(r.error(), "") << c.name;
    EXPECT_EQ(r.out, c.want) << c.name;
    // One preparation a run, also for read, which takes only the root from the wiki.
    EXPECT_EQ(r.prepared, 1) << c.name;
  }
}

TEST(PagesHandler, ReadsAFileThatWasNeverIndexedButGetDoesNotFindIt) {
  core::index::test_util::IndexFixture fx;
  // Mixes a CRLF with plain line feeds, so any conversion of line ends would show in the
  // comparison.
  const std::string content = "# Loose\n\nline one\r\nline two\n";
  std::filesystem::create_directories(fx.wiki().root() / "pages");
  {
    // The enclosing block closes the stream, which puts the bytes on disk before the command reads
    // them.
    std::ofstream file(fx.wiki().root() / "pages/loose.md", std::ios::binary);
    file << content;
  }
  HandlerRun read = run_pages(fx, false, PagesRead{"pages/loose.md"});
  EXPECT_EQ(read.error(), "");
  EXPECT_EQ(read.out, content);

  HandlerRun get = run_pages(fx, false, PagesGet{"pages/loose.md"});
  // The file exists, but get asks the index alone and the page was never indexed.
  EXPECT_EQ(get.error(), "page not found: pages/loose.md");
  EXPECT_EQ(get.out, "");
}

TEST(PagesHandler, FailuresAndRejectedPaths) {
  core::index::test_util::IndexFixture fx;
  fx.index_page("pages/alpha.md", "# Alpha\n");
  // A folder whose name ends in .md passes the path check, so the failure comes from the read
  // itself.
  std::filesystem::create_directories(fx.wiki().root() / "pages/folder.md");
  {
    std::ofstream file(fx.wiki().root() / "pages/latin1.md", std::ios::binary);
    // In UTF-8 the byte E9 starts a three-byte sequence; the line feed after it cannot continue
    // one, so the text is invalid.
    file << "caf\xe9\n";
  }
  // Nothing ever opens the other end, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((fx.wiki().root() / "pages/fifo.md").c_str(), 0600), 0);
  // The link has an accepted page name, but its target is a device without an end; links are
  // followed before the file type is judged.
  std::filesystem::create_symlink("/dev/zero", fx.wiki().root() / "pages/zero.md");
  { std::ofstream create(fx.wiki().root() / "pages/huge.md"); }
  // Sparse: its size read from the metadata, nothing on disk.
  std::filesystem::resize_file(fx.wiki().root() / "pages/huge.md", core::index::kMaxPageReadBytes + 1);
  // A file outside the root that an escaping path would reach, and a link
  // to its folder inside the root.
  {
    std::ofstream file(fx.wiki().root().parent_path() / "secret.md", std::ios::binary);
    file << "secret\n";
  }
  // The path through this link has no ".." and so passes the check on the text of the path; only
  // resolving its folders shows that it leaves the root.
  std::filesystem::create_symlink(fx.wiki().root().parent_path(), fx.wiki().root() / "pages/outdir.md");

  struct Case {
    std::string name;
    PagesCommand command;
    std::string want_error;
    int want_prepared;
  };
  // The last number separates the two stages. Cases with 0 stop at the path check or at reading
  // the content, and those with 1 fail after the wiki was made ready, in the read or the lookup.
  // The size in the over-limit message is the limit plus one, 67108864 + 1 = 67108865.
  const std::vector<Case> cases = {
      {"read of a missing file", PagesRead{"pages/none.md"}, "No such file or directory (os error 2)", 1},
      {"read of a folder", PagesRead{"pages/folder.md"}, "Is a directory (os error 21)", 1},
      {"read of a file that is not UTF-8", PagesRead{"pages/latin1.md"}, "stream did not contain valid UTF-8", 1},
      // Mended: a FIFO made the read wait forever and a link to a device
      // read until memory ran out; a read is now bounded too.
      {"read of a FIFO", PagesRead{"pages/fifo.md"}, "not a regular file", 1},
      {"read of a link to a device", PagesRead{"pages/zero.md"}, "not a regular file", 1},
      {"read of a file over the limit", PagesRead{"pages/huge.md"},
       "file too large: 67108865 bytes, the limit is 67108864 bytes", 1},
      // Mended: a folder link inside the root let a read print a file outside it.
      {"read through a folder link out of the root", PagesRead{"pages/outdir.md/secret.md"},
       "path outside wiki root: pages/outdir.md/secret.md", 1},
      {"get of a missing page", PagesGet{"pages/none.md"}, "page not found: pages/none.md", 1},
      {"get is exact", PagesGet{"pages/Alpha.md"}, "page not found: pages/Alpha.md", 1},
      {"read escaping the root", PagesRead{"../secret.md"}, "other: invalid page path: ../secret.md", 0},
      {"read escaping inside", PagesRead{"pages/../../secret.md"}, "other: invalid page path: pages/../../secret.md",
       0},
      {"outline of an absolute path", PagesOutline{"/etc/x.md"}, "other: invalid page path: /etc/x.md", 0},
      {"get of a backslash escape", PagesGet{"..\\secret.md"}, "other: invalid page path: ..\\secret.md", 0},
      {"read of a non-markdown file", PagesRead{"pages/alpha.txt"},
       "other: page must be a markdown file: pages/alpha.txt", 0},
      {"get of an empty path", PagesGet{""}, "other: page must be a markdown file: ", 0},
      {"write escaping the root", WritePageArgs{"../new.md", std::nullopt, std::string("x")},
       "other: invalid page path: ../new.md", 0},
      // The content is read before the path is even checked.
      {"write from a missing file", WritePageArgs{"../new.md", std::filesystem::path("/nonexistent/in.md"), {}},
       "failed to read /nonexistent/in.md: No such file or directory (os error 2)", 0},
  };
  for (const Case& c : cases) {
    for (bool json : {false, true}) {
      HandlerRun r = run_pages(fx, json, c.command);
      EXPECT_EQ(r.error(), c.want_error) << c.name;
      // A failed command leaves standard output empty in JSON mode too, so a caller never gets
      // half a document.
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_EQ(r.prepared, c.want_prepared) << c.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(fx.wiki().root() / "pages/new.md"));
}

TEST(PagesHandler, PreparationFailurePassesUpUnchanged) {
  std::ostringstream out;
  auto result = run_pages_command_with(
      false, PagesList{},
      []() -> CliResult<const core::WikiIndex*> {
        // Context is added outside the message, so the chain checked below starts with it and ends
        // with "inner".
        return cli_fail(CliError::message("inner").with_context("failed to open wiki index"));
      },
      std::cin, out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(), (std::vector<std::string>{"failed to open wiki index", "inner"}));
  EXPECT_EQ(out.str(), "");
}

TEST(PagesHandler, WriteTakesValueThenFileThenStandardInput) {
  core::index::test_util::IndexFixture fx;
  // Lies beside the wiki root, not in it: the path rules bind the page that is written, not the
  // file its content comes from.
  const auto input = fx.wiki().root().parent_path() / "input.md";
  {
    std::ofstream file(input, std::ios::binary);
    file << "# From file\n";
  }
  struct Case {
    std::string name;
    WritePageArgs args;
    std::string stdin_text;
    std::string want_file;
  };
  // The word "unread" would turn up in the page if standard input won over a value or a file.
  // Spaces around the value must survive, and empty input still writes an empty page, in folders
  // that did not exist before.
  const std::vector<Case> cases = {
      {"value, kept as given", {"pages/a.md", std::nullopt, std::string("  # Value  ")}, "unread", "  # Value  "},
      {"file", {"pages/a.md", input, std::nullopt}, "unread", "# From file\n"},
      {"standard input", {"pages/a.md", std::nullopt, std::nullopt}, "# From stdin", "# From stdin"},
      {"empty standard input", {"new/folder/b.md", std::nullopt, std::nullopt}, "", ""},
  };
  for (const Case& c : cases) {
    // Both modes write the same page, so the second run also covers replacing a file that is
    // already there.
    for (bool json : {false, true}) {
      HandlerRun r = run_pages(fx, json, c.args, c.stdin_text);
      EXPECT_EQ(r.error(), "") << c.name;
      EXPECT_EQ(r.out, json ? "{\n  \"page\": \"" + c.args.page + "\",\n  \"written\": true\n}\n" : "written\n")
          << c.name;
      // Read back in binary from disk, so the comparison covers the stored bytes and not what the
      // index holds.
      std::ifstream written(fx.wiki().root() / c.args.page, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), c.want_file) << c.name;
    }
  }
  // The write re-indexed the page.
  auto page = core::index::query::get_page(fx.wiki(), "pages/a.md");
  ASSERT_TRUE(page);
  // Standard input was the last case to write pages/a.md, so its heading is the title; an index
  // left at an earlier write would give another one.
  EXPECT_EQ(page->title, "From stdin");
}

TEST(PagesHandler, EmptyWikiListsNothing) {
  core::index::test_util::IndexFixture fx;
  // No pages join to an empty text, and the line writer still adds its line feed; JSON gives an
  // empty list instead.
  EXPECT_EQ(run_pages(fx, false, PagesList{}).out, "\n");
  EXPECT_EQ(run_pages(fx, true, PagesList{}).out, "[]\n");
}

}  // namespace
}  // namespace cli
