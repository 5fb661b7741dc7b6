// search on the fixture wiki: text queries and every filter, text and JSON
// form, no results, and the failures (unknown block kind, FTS5 syntax).

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

// Adds two pages to the fixture wiki so that the filters have something to tell apart: several
// tags, properties, a further page kind and a code block.
class SearchCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    wiki.write_pages();
    // Properties on lines of their own fold into the block before them.
    wiki.dir().write("wiki/pages/tasks.md",
                     "# Tasks ^b-TaskHead\n\nShip it #work ^b-TaskOne1\n\nstatus:: open\n\n"
                     "Test it #work #later ^b-TaskTwo1\n\nstatus:: done\n");
    wiki.dir().write("wiki/pages/code.md", "```text ^b-CodeBlk1\nline one\nline two\n```\n");
    RunResult init = wiki.run({"init"});
    ASSERT_EQ(init.status, 0) << init.err;
    wiki.pin_times_and_reviews();
    // pin_times_and_reviews gives 1006 to each block it does not name, the added ones too, which
    // would tie them with b-DayItem1. This update must therefore come after it: it spreads them
    // from 2000 to 2003, and the ELSE keeps the other times.
    wiki.sql(
        "UPDATE blocks SET updated_at = CASE id WHEN 'b-TaskHead' THEN 2001 WHEN 'b-TaskOne1' THEN 2002 "
        "WHEN 'b-TaskTwo1' THEN 2003 WHEN 'b-CodeBlk1' THEN 2000 ELSE updated_at END;");
  }

  FixtureWiki wiki;
};

// This is a whole output line, while kTaskOne and kTaskTwo leave the line feed to the tests that
// join them.
const std::string kBetaDef = "block\tb-BetaDef1\tconcepts/beta.md:6\tBeta is defined here. #topic\n";
const std::string kTaskOne = "block\tb-TaskOne1\tpages/tasks.md:3\tShip it #work";
const std::string kTaskTwo = "block\tb-TaskTwo1\tpages/tasks.md:7\tTest it #work #later";

TEST_F(SearchCommand, TextQueries) {
  // The limit counts pages and blocks apart: with --limit 1, alpha still gives one page and one
  // block. Words inside #topic and [[Alpha]] are found by the bare word, whatever its case.
  expect_runs(wiki, {
                        {{"search", "topic"}, kBetaDef},
                        // Pages match on title, id and frontmatter; pages come before blocks.
                        {{"search", "alpha"},
                         "page\tconcepts/alpha.md\tAlpha\n"
                         "block\tb-AlphaH01\tconcepts/alpha.md:1\tAlpha\n"
                         "block\tb-AlphaP01\tconcepts/alpha.md:3\tAlpha links to [[Beta]] and ((b-BetaDef1)).\n"
                         "block\tb-DayItem1\tdaily/2026-01-01.md:3\tMet [[Alpha]] and [[Nowhere]].\n"},
                        {{"search", "alpha", "--limit", "1"},
                         "page\tconcepts/alpha.md\tAlpha\nblock\tb-AlphaH01\tconcepts/alpha.md:1\tAlpha\n"},
                        // A content with a line feed spans two output lines.
                        {{"search", "line"}, "block\tb-CodeBlk1\tpages/code.md:1\tline one\nline two\n"},
                        {{"search", "nothing"}, "\n"},
                    });
}

TEST_F(SearchCommand, Filters) {
  // With a block kind, tag or property filter only blocks come back here, even next to
  // --page-kind; --page-kind alone lists pages too. Several tags must all be on the block, so
  // later narrows work down to b-TaskTwo1. A property filter is a name, or name=value with the
  // spaces around both trimmed; "status=" asks for an empty value and does not fall back to the
  // bare name.
  expect_runs(wiki,
              {
                  // Without query text, blocks come newest first.
                  {{"search", "", "--kind", "heading"},
                   "block\tb-TaskHead\tpages/tasks.md:1\tTasks\n"
                   "block\tb-DayH0001\tdaily/2026-01-01.md:1\t2026-01-01\n"
                   "block\tb-BetaH001\tconcepts/beta.md:4\tBeta\n"
                   "block\tb-AlphaH01\tconcepts/alpha.md:1\tAlpha\n"},
                  {{"search", "", "--kind", "heading", "--page-kind", "concept", "--limit", "1"},
                   "block\tb-BetaH001\tconcepts/beta.md:4\tBeta\n"},
                  {{"search", "", "--page-kind", "page", "--limit", "2"},
                   "page\tpages/code.md\tcode\npage\tpages/tasks.md\tTasks\n" + kTaskTwo + "\n" + kTaskOne + "\n"},
                  // The page kind is compared exactly: the folder name is no kind.
                  {{"search", "", "--page-kind", "pages"}, "\n"},
                  {{"search", "", "--tag", "work"}, kTaskTwo + "\n" + kTaskOne + "\n"},
                  {{"search", "", "--tag", "work", "--tag", "later"}, kTaskTwo + "\n"},
                  // With query text a leading "#" of a tag is dropped; without, it is kept.
                  {{"search", "ship", "--tag", "#work"}, kTaskOne + "\n"},
                  {{"search", "", "--tag", "#work"}, "\n"},
                  {{"search", "", "--property", "status"}, kTaskTwo + "\n" + kTaskOne + "\n"},
                  {{"search", "", "--property", " status = open "}, kTaskOne + "\n"},
                  {{"search", "it", "--property", "status=done"}, kTaskTwo + "\n"},
                  {{"search", "", "--property", "status="}, "\n"},
              });
}

TEST_F(SearchCommand, JsonForms) {
  // The block inside a hit is not filled in: properties and refs are empty, while props_count 1
  // (status) and refs_count 2 (#work, #later) give the real numbers. position counts from zero
  // among the children of b-TaskHead, so the second paragraph has 1.
  expect_runs(wiki, {
                        {{"search", "nothing", "--json"}, "{\n  \"pages\": [],\n  \"blocks\": []\n}\n"},
                        {{"--json", "search", "", "--tag", "later"},
                         R"({
  "pages": [],
  "blocks": [
    {
      "block": {
        "id": "b-TaskTwo1",
        "page_id": "pages/tasks.md",
        "parent_id": "b-TaskHead",
        "position": 1,
        "depth": 1,
        "kind": "paragraph",
        "heading_level": null,
        "code_lang": null,
        "media_path": null,
        "content": "Test it #work #later",
        "src_line": 7,
        "created_at": 1000,
        "updated_at": 2003,
        "children": [],
        "properties": [],
        "refs": [],
        "meta": null
      },
      "page_title": "Tasks",
      "page_kind": "page",
      "verification": "unreviewed",
      "review_risk": false,
      "parent_heading": "Tasks",
      "src_line": 7,
      "props_count": 1,
      "refs_count": 2,
      "score": 0.0,
      "highlights": []
    }
  ]
}
)"},
                    });
}

TEST_F(SearchCommand, Failures) {
  // Block kinds must match in case and spelling; the accepted form is list_item. The text form
  // joins the outer message and its cause, so the SQLite text comes twice; the JSON form has the
  // outer message alone. In nothing-like-this the hyphen makes FTS5 take "like" for a column name.
  expect_runs(
      wiki,
      {
          {{"search", "x", "--kind", "Heading"}, "", "error: unknown block kind: Heading\n", 1},
          {{"search", "x", "--kind", "list-item", "--json"}, "", json_error("unknown block kind: list-item"), 1},
          // The query is FTS5 syntax; a text FTS5 rejects fails the whole search.
          {{"search", "\"alpha"}, "", "error: sqlite error: unterminated string: unterminated string\n", 1},
          {{"search", "\"alpha", "--json"}, "", json_error("sqlite error: unterminated string"), 1},
          {{"search", "nothing-like-this"}, "", "error: sqlite error: no such column: like: no such column: like\n", 1},
      });
}

// FixtureWiki creates only the home folder, so the root is absent at the start. The kind must be
// refused before the wiki is opened, because opening would create the root.
TEST(SearchCommandFreshRoot, UnknownKindTouchesNothing) {
  FixtureWiki wiki;
  RunResult r = wiki.run({"search", "", "--kind", "paragraphs"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: unknown block kind: paragraphs\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(wiki.root()));
}

}  // namespace
}  // namespace e2e
