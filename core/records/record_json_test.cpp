/*
 * Exercises the record macros and field tables on three small structs, in JSON text and as value
 * trees. Counts has only defaulted fields, Step mixes required, defaulted and optional ones and
 * holds a list of Counts, and Summary can only be written. Each struct is declared by a macro,
 * bound to its keys by a table, then defined from that table. Expected error messages include
 * columns, so editing an input string usually means recounting them.
 */
#include "core/records/record_json.h"

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

// Records of other namespaces use the same macros. (Named namespaces: the
// macros define functions with external linkage.)
namespace record_json_test_other {

struct Counts {
  // Its table row names UsizeCodec, so errors for this field say `usize`; confidence names no
  // codec and its errors say `f32`.
  uint64_t applied = 0;
  std::vector<std::string> pages;
  std::optional<float> confidence;
  bool operator==(const Counts&) const = default;
};
LUMARQ_JSON_RECORD(Counts, counts)

constexpr auto kCountsTable = core::records::record_table<Counts>(
    "Counts", core::records::defaulted_field<core::records::json::UsizeCodec>("applied", &Counts::applied),
    core::records::defaulted_field("pages", &Counts::pages),
    core::records::defaulted_field("confidence", &Counts::confidence));
// Table order is also array order: `[1,["a"],0.5]` fills applied, pages and confidence in turn.
LUMARQ_JSON_RECORD_DEFINE(Counts, counts, kCountsTable)

}  // namespace record_json_test_other

namespace core::records::record_json_test {

using record_json_test_other::Counts;

// A required field after a defaulted one, a nested record, a list of
// records and an enumeration with its default.
struct Step {
  std::string id;
  WikiWorkflowStepStatus status = WikiWorkflowStepStatus::Pending;
  std::optional<json::JsonValue> result;
  std::vector<Counts> counts;
  bool operator==(const Step&) const = default;
};
LUMARQ_JSON_RECORD(Step, step)

constexpr auto kStepTable =
    record_table<Step>("Step", required_field("id", &Step::id), defaulted_field("status", &Step::status),
                       optional_field("result", &Step::result), defaulted_field("counts", &Step::counts));
LUMARQ_JSON_RECORD_DEFINE(Step, step, kStepTable)

// Written only.
struct Summary {
  double score = 0;
  std::vector<Step> steps;
};
LUMARQ_JSON_RECORD_WRITER(Summary, summary)
constexpr auto kSummaryTable = record_table<Summary>("Summary", required_field("score", &Summary::score),
                                                     required_field("steps", &Summary::steps));
LUMARQ_JSON_RECORD_WRITER_DEFINE(Summary, summary, kSummaryTable)

TEST(RecordJsonTest, DefaultedFieldsAndCodecOverride) {
  auto empty_object = records::json::read_json_text<Counts>("{}");
  ASSERT_TRUE(empty_object);
  EXPECT_EQ(*empty_object, Counts());
  // An empty array is enough only because every field of Counts has a default.
  auto empty_array = records::json::read_json_text<Counts>("[]");
  ASSERT_TRUE(empty_array);
  EXPECT_EQ(*empty_array, Counts());
  // One element fills applied and the rest keep their defaults. The value is 2^64 - 1, which a
  // signed integer could not hold and a double would round.
  auto partial = record_json_test_other::deserialize_counts(*json::parse_json("[18446744073709551615]"));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->applied, 18446744073709551615ull);
  // For a bad scalar the column is that of its last character, counted from 1: in `{"applied":-1}`
  // the number takes columns 12 and 13, so 13 is reported.
  const std::pair<const char*, const char*> text_cases[] = {
      {R"({"applied":-1})", "invalid value: integer `-1`, expected usize at line 1 column 13"},
      {R"({"applied":2.5})", "invalid type: floating point `2.5`, expected usize at line 1 column 14"},
      {R"({"applied":null})", "invalid type: null, expected usize at line 1 column 15"},
      {R"({"pages":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"pages":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"([1,["a"],0.5,2])", "trailing characters at line 1 column 14"},
      {R"({"confidence":"x"})", "invalid type: string \"x\", expected f32 at line 1 column 17"},
  };
  for (const auto& [text, message] : text_cases) EXPECT_EQ(testing::text_outcome<Counts>(text), message) << text;
  // A tree already knows its array's size, so the surplus element is reported as length 4; the
  // text reader above stops at the extra `2` instead. The null is accepted for confidence.
  EXPECT_EQ(testing::tree_outcome<Counts>("[1,[],null,2]"), "invalid length 4, expected fewer elements in array");
}

TEST(RecordJsonTest, RequiredAfterDefaultedAndNesting) {
  Step step;
  step.id = "s";
  step.result = json::JsonValue::object();
  step.result->set("to", json::JsonValue(1));
  // Set after `to` but expected before it: a value tree prints its keys sorted, while the record's
  // own fields keep table order.
  step.result->set("from", json::JsonValue(2));
  step.counts = {Counts{3, {"p.md"}, 0.5f}};
  EXPECT_EQ(to_json_string(step, json::JsonStyle::Compact),
            R"({"id":"s","status":"pending","result":{"from":2,"to":1},)"
            R"("counts":[{"applied":3,"pages":["p.md"],"confidence":0.5}]})");
  EXPECT_EQ(records::json::read_json_text<Step>(to_json_string(step, json::JsonStyle::Pretty)), step);
  EXPECT_EQ(records::json::from_json_value<Step>(records::json::to_json_value(step)), step);
  // A null result reads as absent; an optional field may not be left off an array.
  auto null_result = records::json::read_json_text<Step>(R"({"id":"s","result":null})");
  ASSERT_TRUE(null_result);
  EXPECT_FALSE(null_result->result);
  EXPECT_EQ(testing::text_outcome<Step>(R"(["s","applied"])"),
            "invalid length 2, expected struct Step with 4 elements at line 1 column 15");
  // The length names the first missing field that must be there, past a
  // defaulted one that the array left off.
  EXPECT_EQ(testing::text_outcome<Step>(R"(["s"])"),
            "invalid length 2, expected struct Step with 4 elements at line 1 column 5");
  EXPECT_EQ(testing::tree_outcome<Step>(R"(["s"])"), "invalid length 2, expected struct Step with 4 elements");
  // A missing key is known only once the object ends, so the column is that of the closing brace.
  EXPECT_EQ(testing::text_outcome<Step>(R"({"status":"applied"})"), "missing field `id` at line 1 column 20");
  EXPECT_EQ(testing::text_outcome<Step>(R"({"id":"s","counts":[{"applied":-2}]})"),
            "invalid value: integer `-2`, expected usize at line 1 column 33");
  // The visitor returns a key's zero-based table position, so moving rows in kStepTable changes
  // this number.
  EXPECT_EQ(step_field_visitor("counts"), 3u);
  EXPECT_EQ(record_json_test_other::counts_field_visitor("status"), kIgnoreField);
}

TEST(RecordJsonTest, FormRestrictedReaders) {
  // These readers accept one form only. The mismatch is found before the bracket is consumed,
  // hence column 0.
  json::JsonReader array_text(R"(["s"])");
  auto as_object = step_from_json_object(array_text);
  ASSERT_FALSE(as_object);
  EXPECT_EQ(as_object.error().to_string(), "invalid type: sequence, expected struct Step at line 1 column 0");
  json::JsonReader object_text(R"({"id":"s"})");
  EXPECT_FALSE(step_from_json_array(object_text));
  EXPECT_TRUE(step_from_json_object(*json::parse_json(R"({"id":"s"})")));
  EXPECT_FALSE(step_from_json_array(*json::parse_json(R"({"id":"s"})")));
}

TEST(RecordJsonTest, WriterOnlyRecord) {
  Summary summary{1e16, {}};
  EXPECT_EQ(to_json_string(summary, json::JsonStyle::Pretty), "{\n  \"score\": 1e+16,\n  \"steps\": []\n}");
  EXPECT_EQ(json::to_json_text(summary_to_json_value(summary), json::JsonStyle::Compact),
            R"({"score":1e+16,"steps":[]})");
}

TEST(RecordJsonTest, DeepNestingStopsAtLimit) {
  // Every array and object counts, also inside the skipped members of the
  // nested Counts records (which have no "id" or "counts").
  std::string deep;
  // Each round adds 20 characters and opens one object and one array, so 64 rounds give 128 levels
  // in 1280 characters. The limit trips on the last bracket; as nothing is ever closed, a reader
  // that missed some levels would run into the end of the text instead.
  for (int i = 0; i < 64; ++i) deep += R"({"id":"s","counts":[)";
  auto r = records::json::read_json_text<Step>(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "recursion limit exceeded at line 1 column 1280");
}

}  // namespace core::records::record_json_test
