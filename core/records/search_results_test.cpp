/*
 * Pins the compact and pretty text of search results and also of backlinks, since both embed a
 * whole block. The cases share one block and its expected JSON, so a change to the block's fields
 * needs an edit in one place here.
 */
#include "core/records/search_results.h"

#include <gtest/gtest.h>

#include "core/records/backlink.h"

namespace core::records {
namespace {

// Sets just the fields a listed block needs; the others keep their defaults and appear in
// kBlockJson as null, 0 or []. Any change here must be matched there.
Block row_block() {
  Block block;
  block.id = "b-1";
  block.page_id = "pages/a.md";
  block.kind = BlockKind::ListItem;
  block.content = "item";
  block.src_line = 4;
  return block;
}

// The block as the writer of Block puts it in compact text.
const std::string kBlockJson =
    R"({"id":"b-1","page_id":"pages/a.md","parent_id":null,"position":0,"depth":0,"kind":"list_item",)"
    R"("heading_level":null,"code_lang":null,"media_path":null,"content":"item","src_line":4,"created_at":0,)"
    R"("updated_at":0,"children":[],"properties":[],"refs":[],"meta":null})";

TEST(SearchResultsJsonTest, EmptyResultsPretty) {
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_search_results(w, SearchResults{});
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"pages\": [],\n"
            "  \"blocks\": []\n"
            "}");
}

TEST(SearchResultsJsonTest, HitsInFieldOrder) {
  // The two hits cover both sides of the optional fields: null for page_kind and parent_heading,
  // then "page" and "Intro". A score of 0 must print as 0.0, keeping it a floating point number,
  // and -1.25 is exact in binary, so its text has no rounding digits.
  BlockHit listed{row_block(), "A", std::nullopt, "unreviewed", false, std::nullopt, 4, 0, 0, 0.0, {}};
  BlockHit ranked{row_block(), "A", "page", "flagged", true, "Intro", 4, 2, 1, -1.25, {}};
  SearchResults results;
  results.blocks = {listed, ranked};
  EXPECT_EQ(to_json_string(results, json::JsonStyle::Compact),
            R"({"pages":[],"blocks":[{"block":)" + kBlockJson +
                R"(,"page_title":"A","page_kind":null,"verification":"unreviewed","review_risk":false,)"
                R"("parent_heading":null,"src_line":4,"props_count":0,"refs_count":0,"score":0.0,"highlights":[]},)"
                R"({"block":)" +
                kBlockJson +
                R"(,"page_title":"A","page_kind":"page","verification":"flagged","review_risk":true,)"
                R"("parent_heading":"Intro","src_line":4,"props_count":2,"refs_count":1,"score":-1.25,)"
                R"("highlights":[]}]})");
}

TEST(BacklinkJsonTest, FieldOrderAndList) {
  Backlink link{row_block(), "A", RefKind::Embed, "![[b]]"};
  EXPECT_EQ(to_json_string(link, json::JsonStyle::Compact),
            R"({"src_block":)" + kBlockJson + R"(,"page_title":"A","kind":"embed","raw_text":"![[b]]"})");
  // The backlinks command prints its list as one array.
  EXPECT_EQ(to_json_string(std::vector<Backlink>{}, json::JsonStyle::Pretty), "[]");
  // The first 15 characters end just inside the first entry's block, enough to show that a filled
  // list is a bare array of objects.
  EXPECT_EQ(to_json_string(std::vector<Backlink>{link, link}, json::JsonStyle::Compact).substr(0, 15),
            R"([{"src_block":{)");
}

}  // namespace
}  // namespace core::records
