/*
 * Runs assign_anchors on small Markdown pages and compares the rewritten files with expected text.
 * New ids differ from run to run, so the returned list is used to replace them with A, B and so on
 * before comparing. The table test also looks the ids up in the index and repeats the run to show
 * that it settles. The other tests cover a page with nothing to anchor and pages that cannot be
 * processed.
 */
#include "core/index/writeback/assign_anchors.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/index_page.h"
#include "core/index/writeback/writeback_test_util.h"

namespace core::index::writeback {
namespace {

using test_util::named;
using test_util::read_file;
using test_util::WikiFixture;

TEST(AssignAnchorsTest, PutsEachAnchorWhereTheParserReadsIt) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;  // new ids named A, B, ... in document order
  };
  // In "longer tilde fence" four tildes open the block, so the shorter "~~~" and the backticks are
  // code and only "~~~~~" closes it. The text right after it would join the anchor line as one
  // paragraph, so the result has a blank line between them.
  const Case cases[] = {
      {"one-line paragraph", "Hello\n", "Hello ^A\n"},
      {"no final line feed", "Hello", "Hello ^A"},
      {"trailing blanks", "Hello  \n", "Hello ^A\n"},
      {"paragraph of two lines: the last line", "one\ntwo\n", "one\ntwo ^A\n"},
      {"headings", "# Title\n\nUnder\nlined\n===\n", "# Title ^A\n\nUnder\nlined ^B\n===\n"},
      {"list items with children", "- parent\n  more\n  - child\n- next\n",
       "- parent\n  more ^A\n  - child ^B\n- next ^C\n"},
      {"quote with an empty last line", "> one\n> two\n>\n", "> one\n> two ^A\n>\n"},
      {"code: anchor line after the closing fence", "```py\nx\n```\n", "```py\nx\n```\n^A\n"},
      {"longer tilde fence", "~~~~\n~~~\n```\n~~~~~\nafter\n", "~~~~\n~~~\n```\n~~~~~\n^A\n\nafter ^B\n"},
      {"two code blocks in a row", "```\na\n```\n```\nb\n```\n", "```\na\n```\n^A\n\n```\nb\n```\n^B\n"},
      // Inside a list item or quote a line after the fence would join the
      // container's text: the anchor goes into the opening fence's info.
      {"code in a list item", "- item\n\n  ```py\n  x\n  ```\n", "- item ^A\n\n  ```py ^B\n  x\n  ```\n"},
      {"code in a quote", "> ```\n> x\n> ```\n> more\n", "> ``` ^B\n> x\n> ```\n> more ^A\n"},
      {"table in a list item", "- item\n\n  | a |\n  |---|\n  | 1 |\n",
       "- item ^A\n\n  | a |\n  |---|\n  | 1 |\n  ^B\n"},
      {"indented code in a list item", "- item\n\n      code\n", "- item ^A\n\n      code\n"},
      {"indented code", "    code\n\npara\n", "    code\n^A\n\npara ^B\n"},
      {"table", "| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n", "| a | b |\n|---|---|\n| 1 | 2 |\n^A\n\nafter ^B\n"},
      {"image and math", "![cat](c.png)\n\n$$\nx^2\n$$\n", "![cat](c.png)\n^A\n\n$$\nx^2\n$$\n^B\n"},
      {"frontmatter lines count", "---\ntitle: T\n---\nBody\n", "---\ntitle: T\n---\nBody ^A\n"},
      {"carriage returns are dropped", "one\r\ntwo\r\n\r\nthree\r\n", "one\ntwo ^A\n\nthree ^B\n"},
      // A fence that is never closed runs to the end: no line after it is outside the code.
      {"unclosed fence", "Intro\n\n```\ncode\n", "Intro ^A\n\n```\ncode\n"},
      {"anchored blocks keep theirs", "Kept ^b-keepkeep\n\nNew\n", "Kept ^b-keepkeep\n\nNew ^A\n"},
  };
  WikiFixture wiki;
  int n = 0;
  // Each case gets its own page in the one wiki, so the index keeps the blocks of earlier cases
  // while later ones run.
  for (const Case& c : cases) {
    const std::string page = "pages/case" + std::to_string(++n) + ".md";
    wiki.write(page, c.before);
    auto ids = assign_anchors(wiki.wiki(), page);
    ASSERT_TRUE(ids) << c.name << ": " << ids.error().message();
    const std::string after = read_file(wiki.path(page));
    // Letters follow the order of the returned ids, so this checks document order as well as
    // placement: ids returned in the wrong order would swap A and B.
    EXPECT_EQ(named(after, *ids), c.after) << c.name;

    // The index holds the new ids, and a second run changes nothing.
    for (const std::string& id : *ids) {
      // Exactly one row means the page was indexed after the write and the parser read the anchor
      // back as that block's id.
      EXPECT_EQ(wiki.value("SELECT COUNT(*) FROM blocks WHERE id = '" + id + "'"), "1") << c.name;
    }
    // If an anchor had landed where the parser does not read it, its block would count as
    // unanchored and get another id here. Blocks that can take none, as in "unclosed fence", must
    // again be skipped.
    auto again = assign_anchors(wiki.wiki(), page);
    ASSERT_TRUE(again) << c.name;
    EXPECT_TRUE(again->empty()) << c.name;
    EXPECT_EQ(read_file(wiki.path(page)), after) << c.name;
  }
}

TEST(AssignAnchorsTest, NothingToDoWritesNothing) {
  WikiFixture wiki;
  // Covers both anchor forms, at the end of a text line and on a line of its own after a fence.
  wiki.write("pages/p.md", "All ^b-aaaaaaaa\n\n```\nx\n```\n^b-bbbbbbbb\n");
  const auto file = wiki.path("pages/p.md");
  // Taken before the call. The list of written paths is checked as well, so the test does not rest
  // on the clock's resolution alone.
  const auto time = std::filesystem::last_write_time(file);
  auto ids = assign_anchors(wiki.wiki(), "pages/p.md");
  ASSERT_TRUE(ids);
  EXPECT_TRUE(ids->empty());
  EXPECT_EQ(std::filesystem::last_write_time(file), time);
  EXPECT_TRUE(wiki.wiki().written_paths().empty());
}

TEST(AssignAnchorsTest, Failures) {
  WikiFixture wiki;
  // A valid path without a file fails when the page is read, and the call must not create the
  // page.
  auto missing = assign_anchors(wiki.wiki(), "pages/none.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, base::WikiError::Kind::Io);
  EXPECT_FALSE(std::filesystem::exists(wiki.path("pages/none.md")));

  // The target is resolved before the lock is taken or a file is read, so this fails on the path
  // alone, which the message repeats as given.
  auto bad = assign_anchors(wiki.wiki(), "../outside.md");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "other: invalid page path: ../outside.md");
}

}  // namespace
}  // namespace core::index::writeback
