// stats, backlinks, graph, review and health on the fixture wiki, in text
// and JSON form.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/records/health_report.h"
#include "core/records/json/json_reader.h"
#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

// Each test gets its own freshly indexed wiki with pinned block times and review states, so whole
// outputs, times included, can be compared as text.
class QueryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages have to exist before init, which indexes them: the pinning below updates rows of
    // blocks that must already be there.
    wiki.write_pages();
    RunResult init = wiki.run({"init"});
    ASSERT_EQ(init.status, 0) << init.err;
    // Without pinned times the order of review and of the health orphans would depend on the
    // clock. Later commands keep the values, as the 1006 in the backlinks JSON shows.
    wiki.pin_times_and_reviews();
  }

  FixtureWiki wiki;
};

// The block of alpha.md that holds a page link and a block reference, as page:line, tab, content.
// It has no line feed, so that backlinks and review expectations can put their own first columns
// and ending around it.
const std::string kAlphaLinkLine = "concepts/alpha.md:3\tAlpha links to [[Beta]] and ((b-BetaDef1)).";

TEST_F(QueryCommands, StatsAndGraph) {
  // Five references are [[Beta]], ((b-BetaDef1)), #topic, [[Alpha]] and [[Nowhere]]; only the last
  // is dead. The graph has a node for each page and each target text, 3 + 5 = 8, and one edge per
  // reference. [[Alpha]] leads to a node "Alpha" of kind target, not to concepts/alpha.md. The
  // daily scope keeps one page and its two targets: 3 nodes, 2 edges.
  expect_outputs(
      wiki,
      {
          {{"stats"}, "pages=3 blocks=6 refs=5 dead_refs=1 concepts=2 sources=0 raw=0\n"},
          {{"stats", "--json"},
           "{\n  \"pages\": 3,\n  \"blocks\": 6,\n  \"refs\": 5,\n  \"dead_refs\": 1,\n  \"unanchored_pages\": 0,\n"
           "  \"daily\": 1,\n  \"concepts\": 2,\n  \"sources\": 0,\n  \"generic\": 0,\n  \"raw\": 0\n}\n"},
          {{"graph"}, "nodes=8 edges=5\n"},
          {{"graph", "--scope", "daily"}, "nodes=3 edges=2\n"},
          // Depth and limit are for neighbourhoods only.
          {{"graph", "--scope", "daily", "--depth", "3", "--limit", "10"}, "nodes=3 edges=2\n"},
          {{"graph", "--neighbors", "concepts/alpha.md"}, "nodes=5 edges=4\n"},
          // With --neighbors the scope is ignored.
          {{"graph", "--neighbors", "concepts/alpha.md", "--scope", "daily"}, "nodes=5 edges=4\n"},
          {{"--json", "graph", "--scope", "daily"},
           R"({
  "nodes": [
    {
      "id": "daily/2026-01-01.md",
      "label": "2026-01-01",
      "kind": "daily",
      "verification": "rejected",
      "review_risk": true
    },
    {
      "id": "Alpha",
      "label": "Alpha",
      "kind": "target",
      "verification": null,
      "review_risk": false
    },
    {
      "id": "Nowhere",
      "label": "Nowhere",
      "kind": "target",
      "verification": null,
      "review_risk": false
    }
  ],
  "edges": [
    {
      "source": "daily/2026-01-01.md",
      "target": "Alpha",
      "kind": "page_link",
      "raw_text": "[[Alpha]]",
      "src_block_id": "b-DayItem1",
      "src_page": "daily/2026-01-01.md",
      "src_line": 3
    },
    {
      "source": "daily/2026-01-01.md",
      "target": "Nowhere",
      "kind": "page_link",
      "raw_text": "[[Nowhere]]",
      "src_block_id": "b-DayItem1",
      "src_page": "daily/2026-01-01.md",
      "src_line": 3
    }
  ]
}
)"},
      });
}

// The target text of a reference is matched, whether or not it exists: Nowhere is found though no
// page has that name. In the JSON form refs is empty and meta is null even though b-DayItem1 has
// two links and a rejected review, so these fields do not tell the block's full state.
TEST_F(QueryCommands, Backlinks) {
  expect_outputs(wiki, {
                           {{"backlinks", "Beta"}, "page_link\t" + kAlphaLinkLine + "\n"},
                           {{"backlinks", "b-BetaDef1"}, "block_ref\t" + kAlphaLinkLine + "\n"},
                           // The target is used as typed: no trimming, no case folding of the exact match.
                           {{"backlinks", " Beta"}, "\n"},
                           {{"backlinks", "beta"}, "\n"},
                           {{"backlinks", "Nowhere", "--json"}, R"([
  {
    "src_block": {
      "id": "b-DayItem1",
      "page_id": "daily/2026-01-01.md",
      "parent_id": "b-DayH0001",
      "position": 0,
      "depth": 1,
      "kind": "list_item",
      "heading_level": null,
      "code_lang": null,
      "media_path": null,
      "content": "Met [[Alpha]] and [[Nowhere]].",
      "src_line": 3,
      "created_at": 1000,
      "updated_at": 1006,
      "children": [],
      "properties": [],
      "refs": [],
      "meta": null
    },
    "page_title": "2026-01-01",
    "kind": "page_link",
    "raw_text": "[[Nowhere]]"
  }
]
)"},
                           {{"backlinks", "nothing", "--json"}, "[]\n"},
                       });
}

// A block without a block_meta row counts as unreviewed, so the default list joins three such
// blocks with the flagged and the rejected one; only the approved b-AlphaH01 is left out. The
// order runs from updated_at 1006 down to 1002.
TEST_F(QueryCommands, Review) {
  // Unlike backlinks, this JSON form fills in refs and meta. The src_offset counts from zero
  // within content: "Beta is defined here." takes offsets 0 to 20, the space 21, and the tag
  // starts at 22.
  expect_outputs(wiki, {
                           // Every block that is not approved, most recently updated first.
                           {{"review"},
                            "b-DayItem1\tdaily/2026-01-01.md:3\tMet [[Alpha]] and [[Nowhere]].\n"
                            "b-DayH0001\tdaily/2026-01-01.md:1\t2026-01-01\n"
                            "b-BetaDef1\tconcepts/beta.md:6\tBeta is defined here. #topic\n"
                            "b-BetaH001\tconcepts/beta.md:4\tBeta\n"
                            "b-AlphaP01\t" +
                                kAlphaLinkLine + "\n"},
                           {{"review", "--status", "unreviewed"},
                            "b-DayH0001\tdaily/2026-01-01.md:1\t2026-01-01\n"
                            "b-BetaH001\tconcepts/beta.md:4\tBeta\n"
                            "b-AlphaP01\t" +
                                kAlphaLinkLine + "\n"},
                           {{"review", "--status", "rejected"},
                            "b-DayItem1\tdaily/2026-01-01.md:3\tMet [[Alpha]] and [[Nowhere]].\n"},
                           // A text that names no review state is passed on and finds nothing.
                           {{"review", "--status", "Flagged"}, "\n"},
                           {{"review", "--status", "Flagged", "--json"}, "[]\n"},
                           {{"review", "--status", "flagged", "--json"}, R"([
  {
    "id": "b-BetaDef1",
    "page_id": "concepts/beta.md",
    "parent_id": "b-BetaH001",
    "position": 0,
    "depth": 1,
    "kind": "paragraph",
    "heading_level": null,
    "code_lang": null,
    "media_path": null,
    "content": "Beta is defined here. #topic",
    "src_line": 6,
    "created_at": 1000,
    "updated_at": 1004,
    "children": [],
    "properties": [],
    "refs": [
      {
        "src_block": "b-BetaDef1",
        "target": "topic",
        "kind": "tag",
        "raw_text": "#topic",
        "src_offset": 22,
        "resolved": true
      }
    ],
    "meta": {
      "block_id": "b-BetaDef1",
      "source": "user_created",
      "source_doc": null,
      "source_locator": null,
      "model_id": null,
      "confidence": null,
      "verification": "flagged",
      "agent_session_id": null,
      "reviewed_by": null,
      "reviewed_at": null,
      "created_at": 901
    }
  }
]
)"},
                       });
}

TEST_F(QueryCommands, Health) {
  // Orphans are blocks that no block reference points at. Of the six blocks only b-BetaDef1 has
  // one, which leaves five; the page link [[Alpha]] does not take the blocks of alpha.md off the
  // list.
  expect_outputs(
      wiki,
      {{{"health"},
        "dead_refs=1 orphans=5 duplicate_anchors=0 ambiguous_links=0 unanchored_pages=0 flagged=1 rejected=1\n"}});

  RunResult r = wiki.run({"health", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // rfind from position 0 can match only at the very start, so this is a prefix test. The literal
  // stops inside the first orphan; the rest is checked through the parsed report.
  EXPECT_EQ(r.out.rfind(R"({
  "dead_refs": [
    {
      "src_block_id": "b-DayItem1",
      "src_page": "daily/2026-01-01.md",
      "src_line": 3,
      "target": "Nowhere",
      "kind": "page_link",
      "raw_text": "[[Nowhere]]"
    }
  ],
  "orphans": [
    {
      "id": "b-DayItem1",)",
                        0),
            0u)
      << r.out;
  ASSERT_EQ(r.out.back(), '\n');
  auto tree = core::records::json::parse_json(r.out);
  ASSERT_TRUE(tree) << tree.error().to_string();
  auto report = core::records::deserialize_wiki_health_report(*tree);
  ASSERT_TRUE(report) << report.error().to_string();
  std::vector<std::string> orphans;
  for (const auto& block : report->orphans) orphans.push_back(block.id);
  // Latest update first: 1006, 1005, 1003, 1002, 1001. The gap at 1004 is b-BetaDef1, the one
  // block that is referenced.
  EXPECT_EQ(orphans, (std::vector<std::string>{"b-DayItem1", "b-DayH0001", "b-BetaH001", "b-AlphaP01", "b-AlphaH01"}));
  ASSERT_EQ(report->flagged_blocks.size(), 1u);
  EXPECT_EQ(report->flagged_blocks[0].id, "b-BetaDef1");
  ASSERT_EQ(report->rejected_blocks.size(), 1u);
  EXPECT_EQ(report->rejected_blocks[0].id, "b-DayItem1");
  EXPECT_TRUE(report->duplicate_anchors.empty());
  EXPECT_TRUE(report->ambiguous_links.empty());
  EXPECT_TRUE(report->unanchored_pages.empty());
}

// A plain TEST, because the SetUp of the fixture class would write pages and run init. The first
// health thus meets a root that does not exist yet and must succeed all the same.
TEST(QueryCommandsOnAnEmptyWiki, PrintZerosAndEmptyLists) {
  FixtureWiki wiki;  // no pages; the commands create the folders and the index
  expect_outputs(
      wiki,
      {
          {{"health"},
           "dead_refs=0 orphans=0 duplicate_anchors=0 ambiguous_links=0 unanchored_pages=0 flagged=0 rejected=0\n"},
          {{"health", "--json"},
           "{\n  \"dead_refs\": [],\n  \"orphans\": [],\n  \"duplicate_anchors\": [],\n  \"ambiguous_links\": [],\n"
           "  \"unanchored_pages\": [],\n  \"flagged_blocks\": [],\n  \"rejected_blocks\": []\n}\n"},
          {{"stats"}, "pages=0 blocks=0 refs=0 dead_refs=0 concepts=0 sources=0 raw=0\n"},
          {{"review"}, "\n"},
          {{"backlinks", "x"}, "\n"},
          {{"graph", "--json"}, "{\n  \"nodes\": [],\n  \"edges\": []\n}\n"},
      });
  // No init ran here, so the commands above must have made the whole folder layout themselves.
  for (const char* folder : {"daily", "concepts", "sources", "pages", "raw", ".index"}) {
    EXPECT_TRUE(std::filesystem::is_directory(wiki.root() + "/" + folder)) << folder;
  }
}

}  // namespace
}  // namespace e2e
