/*
 * Checks the JSON forms of AnchorLocation and DuplicateAnchor in both directions. Records are
 * written as text and as value trees, then read from either source, in object form and in
 * positional array form. The failure cases compare whole messages, including the column for text
 * input, so a change in wording or in the order of checks shows up here.
 */
#include "core/records/duplicate_anchor.h"

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

namespace core::records {
namespace {

// The pages are deliberately not in alphabetical order, so a round trip that sorted the locations
// would fail.
DuplicateAnchor sample() { return {"b-abc12345", {{"pages/a.md", 3}, {"concepts/b.md", 12}}}; }

TEST(DuplicateAnchorJsonTest, WrittenFormsAndKeyOrders) {
  EXPECT_EQ(to_json_string(DuplicateAnchor{"b-1", {{"p.md", 7}}}, json::JsonStyle::Pretty),
            "{\n"
            "  \"id\": \"b-1\",\n"
            "  \"locations\": [\n"
            "    {\n"
            "      \"page\": \"p.md\",\n"
            "      \"line\": 7\n"
            "    }\n"
            "  ]\n"
            "}");
  // A value tree gives its keys back in sorted order, so "line" comes before "page" here, while
  // direct writing keeps the table order with "page" first.
  EXPECT_EQ(json::to_json_text(duplicate_anchor_to_json_value(sample()), json::JsonStyle::Compact),
            R"({"id":"b-abc12345","locations":[{"line":3,"page":"pages/a.md"},{"line":12,"page":"concepts/b.md"}]})");
  EXPECT_EQ(json::to_json_text(anchor_location_to_json_value({"p.md", 7}), json::JsonStyle::Compact),
            R"({"line":7,"page":"p.md"})");
  EXPECT_EQ(anchor_location_field_visitor("page"), 0u);
  EXPECT_EQ(anchor_location_field_visitor("line"), 1u);
  EXPECT_EQ(duplicate_anchor_field_visitor("locations"), 1u);
  // Key matching is case-sensitive: "Id" counts as an unknown key, which is ignored and not an
  // error.
  EXPECT_EQ(duplicate_anchor_field_visitor("Id"), kIgnoreField);
}

TEST(DuplicateAnchorJsonTest, ReadsBackWhatItWrites) {
  for (auto style : {json::JsonStyle::Pretty, json::JsonStyle::Compact}) {
    EXPECT_EQ(records::json::read_json_text<DuplicateAnchor>(to_json_string(sample(), style)), sample());
    EXPECT_EQ(deserialize_duplicate_anchor(*json::parse_json(to_json_string(sample(), style))), sample());
  }
  EXPECT_EQ(deserialize_duplicate_anchor(duplicate_anchor_to_json_value(sample())), sample());
  // Each level may choose its own form: the outer record and the first location are arrays, the
  // second location is an object with its keys.
  EXPECT_EQ(records::json::read_json_text<DuplicateAnchor>(
                R"(["b-abc12345",[["pages/a.md",3],{"page":"concepts/b.md","line":12}]])"),
            sample());
  // The list reader also accepts both forms side by side, and an empty locations list is valid.
  auto list = duplicate_anchor_list_from_json_array(*json::parse_json(R"([{"id":"b-1","locations":[]},["b-2",[]]])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<DuplicateAnchor>{{"b-1", {}}, {"b-2", {}}}));
}

TEST(DuplicateAnchorJsonTest, ReadingLocations) {
  // Unknown keys such as "column" are skipped, but a repeated known key is an error. The line must
  // fit 32 bits: 4294967295 passes and 4294967296 fails. Columns count from 1 and point at the
  // last byte read: in the overflow case 22 bytes come before the number and its ten digits end at
  // column 32.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"page":"p.md","line":4,"column":9})", "ok"},
      {R"(["p.md",4])", "ok"},
      {R"({"line":4294967295,"page":"p.md"})", "ok"},
      {R"(["p.md"])", "invalid length 1, expected struct AnchorLocation with 2 elements at line 1 column 8"},
      {R"(["p.md",4,5])", "trailing characters at line 1 column 11"},
      {R"({"page":"p.md"})", "missing field `line` at line 1 column 15"},
      {R"({"page":"p.md","page":"q.md","line":1})", "duplicate field `page` at line 1 column 21"},
      {R"({"page":"p.md","line":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
      {R"({"page":"p.md","line":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 24"},
      {R"({"page":"p.md","line":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 25"},
      {R"({"page":7,"line":1})", "invalid type: integer `7`, expected a string at line 1 column 9"},
      {R"("p.md")", "invalid type: string \"p.md\", expected struct AnchorLocation at line 1 column 6"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(testing::text_outcome<AnchorLocation>(text), message) << text;
  EXPECT_EQ(*anchor_location_from_json_object(*json::parse_json(R"({"page":"p.md","line":4,"column":9})")),
            (AnchorLocation{"p.md", 4}));
  // For a value tree the length is known, so an extra element is reported as a wrong length, not
  // as trailing characters, and the message has no position.
  EXPECT_EQ(testing::tree_outcome<AnchorLocation>(R"(["p.md",4,5])"),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(testing::tree_outcome<AnchorLocation>(R"(["p.md"])"),
            "invalid length 1, expected struct AnchorLocation with 2 elements");
  // Each single-form reader refuses the other form.
  EXPECT_FALSE(anchor_location_from_json_array(*json::parse_json(R"({"page":"p.md","line":4})")));
  EXPECT_FALSE(anchor_location_from_json_object(*json::parse_json(R"(["p.md",4])")));
}

// Neither a missing key nor null stands for an empty locations list; it has to be written as [].
// An error inside a location is reported at that location: column 40 is the closing brace of the
// inner object, not the end of the record.
TEST(DuplicateAnchorJsonTest, ReadingDuplicateAnchors) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"b-1","locations":[]})", "ok"},
      {R"({"id":"b-1"})", "missing field `locations` at line 1 column 12"},
      {R"({"locations":[]})", "missing field `id` at line 1 column 16"},
      {R"({"id":"b-1","locations":null})", "invalid type: null, expected a sequence at line 1 column 28"},
      {R"({"id":"b-1","locations":[{"page":"p.md"}]})", "missing field `line` at line 1 column 40"},
      {R"(["b-1"])", "invalid length 1, expected struct DuplicateAnchor with 2 elements at line 1 column 7"},
      {R"(7)", "invalid type: integer `7`, expected struct DuplicateAnchor at line 1 column 1"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(testing::text_outcome<DuplicateAnchor>(text), message) << text;
  EXPECT_EQ(testing::tree_outcome<DuplicateAnchor>(R"({"id":"b-1","locations":[{"page":"p.md"}]})"),
            "missing field `line`");
}

}  // namespace
}  // namespace core::records
