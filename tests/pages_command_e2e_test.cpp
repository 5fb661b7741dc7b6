// pages list, read, outline and get on the fixture wiki, in text and JSON
// form, with their failures; pages write has pages_write_e2e_test.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/content_hash.h"
#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

// Must match what write_pages() puts in concepts/alpha.md byte for byte, since pages read is
// compared with it and the expected size and hash are computed from it.
const std::string kAlpha = "# Alpha ^b-AlphaH01\n\nAlpha links to [[Beta]] and ((b-BetaDef1)). ^b-AlphaP01\n";
// Has three list levels, a second top item and a code block of two lines. There is no heading, so
// the expected title is the file's name, nested.
const std::string kNested =
    "- Top ^b-NestTop1\n  - Middle ^b-NestMid1\n    - Deep ^b-NestDep1\n- Second ^b-NestTwo1\n\n"
    "```text ^b-NestCod1\nline one\nline two\n```\n";
// Written after the index was built, and ending without a line feed.
const std::string kLoose = "# Loose\n\nnever indexed";

class PagesCommand : public ::testing::Test {
 protected:
  // The order matters. The pages must exist before init indexes them, the rows must exist before
  // their times can be set, and loose.md comes last so that it is on disk but not in the index.
  void SetUp() override {
    wiki.write_pages();
    wiki.dir().write("wiki/pages/nested.md", kNested);
    RunResult init = wiki.run({"init"});
    ASSERT_EQ(init.status, 0) << init.err;
    wiki.pin_times_and_reviews();
    // Fixed times let the JSON output be compared as whole text. The nanosecond value is above
    // 2^53, so it would lose its last digits if it passed through a double.
    wiki.sql("UPDATE pages SET mtime_ns = 1700000000123456789, indexed_at = 1700000001;");
    wiki.dir().write("wiki/pages/loose.md", kLoose);
  }

  FixtureWiki wiki;
};

// Shows which commands use the index and which use the disk: list leaves out loose.md, while read
// returns it without adding a line feed. Outline lines start with two spaces plus two per level,
// so b-NestDep1 at depth 2 has six. The second line of the code block is part of its content and
// gets no indent. A page without blocks prints a single line feed.
TEST_F(PagesCommand, TextForms) {
  expect_runs(wiki, {
                        {{"pages", "list"},
                         "concepts/alpha.md\tAlpha\nconcepts/beta.md\tBeta\ndaily/2026-01-01.md\t2026-01-01\n"
                         "pages/nested.md\tnested\n"},
                        // The file as it is on disk, nothing added.
                        {{"pages", "read", "concepts/alpha.md"}, kAlpha},
                        {{"pages", "read", "pages/loose.md"}, kLoose},
                        {{"pages", "outline", "pages/nested.md"},
                         "  b-NestTop1\tTop\n    b-NestMid1\tMiddle\n      b-NestDep1\tDeep\n  b-NestTwo1\tSecond\n"
                         "  b-NestCod1\tline one\nline two\n"},
                        {{"pages", "outline", "pages/loose.md"}, "\n"},
                        {{"pages", "get", "daily/2026-01-01.md"}, "daily/2026-01-01.md\t2026-01-01\n"},
                    });
}

// Passes --json before the command, between its words and at the end; all three places must work.
TEST_F(PagesCommand, JsonForms) {
  // The hash and the size are computed from kAlpha, so a change to that text needs no new numbers
  // here.
  const std::string alpha_hash = core::base::content_hash(kAlpha);
  expect_runs(wiki, {
                        // The page path is repeated as typed; "content" comes first.
                        {{"--json", "pages", "read", "./pages/loose.md"},
                         "{\n  \"content\": \"# Loose\\n\\nnever indexed\",\n  \"page\": \"./pages/loose.md\"\n}\n"},
                        {{"pages", "get", "concepts/alpha.md", "--json"},
                         R"({
  "id": "concepts/alpha.md",
  "title": "Alpha",
  "kind": "concept",
  "frontmatter": null,
  "mtime_ns": 1700000000123456789,
  "size_bytes": )" + std::to_string(kAlpha.size()) +
                             R"(,
  "content_hash": ")" + alpha_hash +
                             R"(",
  "has_unanchored_blocks": false,
  "parse_error": null,
  "indexed_at": 1700000001
}
)"},
                        {{"pages", "--json", "outline", "concepts/alpha.md"},
                         R"({
  "block": {
    "id": "",
    "page_id": "concepts/alpha.md",
    "parent_id": null,
    "position": 0,
    "depth": 0,
    "kind": "paragraph",
    "heading_level": null,
    "code_lang": null,
    "media_path": null,
    "content": "Alpha",
    "src_line": 0,
    "created_at": 0,
    "updated_at": 0,
    "children": [],
    "properties": [],
    "refs": [],
    "meta": null
  },
  "children": [
    {
      "block": {
        "id": "b-AlphaH01",
        "page_id": "concepts/alpha.md",
        "parent_id": null,
        "position": 0,
        "depth": 0,
        "kind": "heading",
        "heading_level": 1,
        "code_lang": null,
        "media_path": null,
        "content": "Alpha",
        "src_line": 1,
        "created_at": 1000,
        "updated_at": 1001,
        "children": [],
        "properties": [],
        "refs": [],
        "meta": null
      },
      "children": [
        {
          "block": {
            "id": "b-AlphaP01",
            "page_id": "concepts/alpha.md",
            "parent_id": "b-AlphaH01",
            "position": 0,
            "depth": 1,
            "kind": "paragraph",
            "heading_level": null,
            "code_lang": null,
            "media_path": null,
            "content": "Alpha links to [[Beta]] and ((b-BetaDef1)).",
            "src_line": 3,
            "created_at": 1000,
            "updated_at": 1002,
            "children": [],
            "properties": [],
            "refs": [],
            "meta": null
          },
          "children": []
        }
      ]
    }
  ]
}
)"},
                        // A page id with neither blocks nor a page row: the bare root.
                        {{"pages", "outline", "pages/none.md", "--json"},
                         R"({
  "block": {
    "id": "",
    "page_id": "pages/none.md",
    "parent_id": null,
    "position": 0,
    "depth": 0,
    "kind": "paragraph",
    "heading_level": null,
    "code_lang": null,
    "media_path": null,
    "content": "",
    "src_line": 0,
    "created_at": 0,
    "updated_at": 0,
    "children": [],
    "properties": [],
    "refs": [],
    "meta": null
  },
  "children": []
}
)"},
                    });
}

// Each row gives the arguments, the expected output, the expected error text and the exit status.
// The output is empty in every case.
TEST_F(PagesCommand, Failures) {
  // This file really exists one level above the wiki root, where the three secret.md paths lead.
  // Their refusal therefore comes from the path check and not from a missing file.
  wiki.dir().write("secret.md", "outside the wiki\n");
  // The lookup by get is case-sensitive, so Concepts/alpha.md is not found although
  // concepts/alpha.md is indexed. The name notes.txt is refused for its ending, before it matters
  // that no such file exists.
  expect_runs(
      wiki,
      {
          {{"pages", "read", "pages/none.md"}, "", "error: No such file or directory (os error 2)\n", 1},
          {{"pages", "read", "pages/none.md", "--json"}, "", json_error("No such file or directory (os error 2)"), 1},
          {{"pages", "read", "pages"}, "", "error: other: page must be a markdown file: pages\n", 1},
          // A file that exists but was never indexed is not a page of the index.
          {{"pages", "get", "pages/loose.md"}, "", "error: page not found: pages/loose.md\n", 1},
          {{"--json", "pages", "get", "Concepts/alpha.md"}, "", json_error("page not found: Concepts/alpha.md"), 1},
          // No path may leave the wiki root.
          {{"pages", "read", "../secret.md"}, "", "error: other: invalid page path: ../secret.md\n", 1},
          {{"pages", "read", "pages/../../secret.md"},
           "",
           "error: other: invalid page path: pages/../../secret.md\n",
           1},
          {{"pages", "read", wiki.dir().path().string() + "/secret.md"},
           "",
           "error: other: invalid page path: " + wiki.dir().path().string() + "/secret.md\n",
           1},
          {{"pages", "outline", "notes.txt"}, "", "error: other: page must be a markdown file: notes.txt\n", 1},
          {{"pages", "write", "pages/../../new.md", "--content", "x"},
           "",
           "error: other: invalid page path: pages/../../new.md\n",
           1},
      });
  EXPECT_FALSE(std::filesystem::exists(wiki.root() + "/pages/new.md"));
}

// Starts without pages or init, so the wiki root does not exist yet.
TEST(PagesCommandFreshRoot, RejectedPathTouchesNothingAndEmptyWikiListsNothing) {
  FixtureWiki wiki;
  // This must run first: the list commands below create the root, and the check that nothing was
  // created would then fail.
  expect_runs(wiki, {{{"pages", "get", "../x.md"}, "", "error: other: invalid page path: ../x.md\n", 1}});
  EXPECT_FALSE(std::filesystem::exists(wiki.root()));
  // An empty list is a lone line feed in text form and an empty array in JSON.
  expect_runs(wiki, {
                        {{"pages", "list"}, "\n"},
                        {{"pages", "list", "--json"}, "[]\n"},
                    });
  // No init was run, so the folder comes from the list commands themselves.
  EXPECT_TRUE(std::filesystem::is_directory(wiki.root() + "/concepts"));
}

}  // namespace
}  // namespace e2e
