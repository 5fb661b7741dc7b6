/*
 * Checks how a language model's JSON replies become records: which parts may be left out, and
 * which message and position a bad reply gives. The ask answer and the two plans are read from a
 * whole text, while concepts, claims and recommendations are read from a reader standing at the
 * element. Most message tests go through small outcome helpers that reduce a result to "ok" or its
 * error text, so a case is just an input and a string. Object and array forms are mixed on
 * purpose, since records may use either at each level of nesting.
 */
#include "core/records/llm_replies.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace core::records {
namespace {

// "ok", or the error with its position, of a whole-reply reader.
template <auto Reader>
std::string reply_outcome(std::string_view text) {
  // A whole-reply reader also judges what follows the value: `{"answer":"a"} and more` fails at
  // column 16, the first character of the extra text.
  auto r = Reader(text);
  return r ? "ok" : r.error().to_string();
}

// The same for an element reader, which takes the reader at the element.
template <auto Reader>
std::string element_outcome(std::string_view text) {
  // The reader starts at the element, so line and column in the expected messages count from the
  // element's own first character, not from an enclosing reply.
  json::JsonReader r(text);
  auto element = Reader(r);
  return element ? "ok" : element.error().to_string();
}

// The default arguments equal what a claim holds when its locator and confidence are missing, so
// make_claim("a") matches the reading of `["a"]`.
LlmIngestClaim make_claim(std::string text, std::string locator = "", std::optional<float> confidence = {}) {
  LlmIngestClaim claim;
  claim.text = std::move(text);
  claim.source_locator = std::move(locator);
  claim.confidence = confidence;
  return claim;
}

// Only the required fields set.
LlmMaintenanceRecommendation make_recommendation(std::string issue_type, std::string title, std::string rationale) {
  LlmMaintenanceRecommendation rec;
  rec.issue_type = std::move(issue_type);
  rec.title = std::move(title);
  rec.rationale = std::move(rationale);
  return rec;
}

// Each alias is a plain function pointer. The reader is deduced as an `auto` template argument, so
// it must name a single function; an overload set would not compile here.
constexpr auto ask = reply_outcome<deserialize_llm_ask_answer>;
constexpr auto ingest = reply_outcome<deserialize_llm_ingest_plan>;
constexpr auto maintenance = reply_outcome<deserialize_llm_maintenance_plan>;
constexpr auto concept_element = element_outcome<deserialize_llm_ingest_concept>;
constexpr auto claim_element = element_outcome<deserialize_llm_ingest_claim>;
constexpr auto recommendation = element_outcome<deserialize_llm_maintenance_recommendation>;

TEST(LlmRepliesTest, MinimalRepliesTakeDefaults) {
  // The blanks around the object belong to the case: they must be neither an error before the
  // value nor trailing characters after it.
  auto answer = deserialize_llm_ask_answer(R"( {"answer":"Yes."} )");
  ASSERT_TRUE(answer) << answer.error().to_string();
  EXPECT_EQ(answer->answer, "Yes.");
  EXPECT_TRUE(answer->citation_ids.empty());
  EXPECT_TRUE(answer->warnings.empty());
  // Both plans accept an empty object and an empty array, since none of their fields is required.
  // The ask answer differs: its `answer` is required, so `[]` fails there with length 0.
  EXPECT_EQ(deserialize_llm_ingest_plan("{}"), LlmIngestPlan{});
  EXPECT_EQ(deserialize_llm_ingest_plan("[]"), LlmIngestPlan{});
  EXPECT_EQ(deserialize_llm_maintenance_plan("{}"), LlmMaintenancePlan{});
  EXPECT_EQ(deserialize_llm_maintenance_plan("\n[ ]\n"), LlmMaintenancePlan{});

  // In array form a concept may stop after its title. The fields past the end keep their defaults,
  // which the comparison of the whole record confirms.
  json::JsonReader concept_reader(R"(["Attention"])");
  auto concept_only_title = deserialize_llm_ingest_concept(concept_reader);
  ASSERT_TRUE(concept_only_title);
  LlmIngestConcept expected_concept;
  expected_concept.title = "Attention";
  EXPECT_EQ(*concept_only_title, expected_concept);

  // The three required fields come first in the array order, so three elements are the shortest
  // recommendation that reads.
  json::JsonReader rec_reader(R"(["orphan","Link it","Nothing points here"])");
  auto three = deserialize_llm_maintenance_recommendation(rec_reader);
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, make_recommendation("orphan", "Link it", "Nothing points here"));

  json::JsonReader claim_reader(R"({"text":"It scales."})");
  auto claim = deserialize_llm_ingest_claim(claim_reader);
  ASSERT_TRUE(claim);
  EXPECT_EQ(*claim, make_claim("It scales."));
}

TEST(LlmRepliesTest, ReadsFullReplies) {
  // The reply nests the forms in both directions: an object concept holds one object claim and one
  // array claim, and the second concept is itself an array inside an object plan.
  auto plan = deserialize_llm_ingest_plan(R"({
    "source_title": "Paper",
    "source_summary": "About attention.",
    "tags": ["ml"],
    "concepts": [
      {"title": "Attention", "summary": "Weighting.", "claims": [
          {"text": "It weighs tokens.", "source_locator": "line 12", "confidence": 0.9},
          ["It is fast.", "section 2"]],
       "tags": ["nlp"], "confidence": 1, "action": "extend_existing", "existing_page": "concepts/attention.md"},
      ["Transformer", "", [], [], null, "merge-later"]
    ]
  })");
  ASSERT_TRUE(plan) << plan.error().to_string();
  EXPECT_EQ(plan->source_title, "Paper");
  EXPECT_EQ(plan->tags, std::vector<std::string>{"ml"});
  // The size check must stop the test on a mismatch, because the lines below index into the list.
  ASSERT_EQ(plan->concepts.size(), 2u);
  const auto& first = plan->concepts[0];
  ASSERT_EQ(first.claims.size(), 2u);
  // The comparison is exact, so 0.9 from the text has to become the same float as the literal
  // 0.9f.
  EXPECT_EQ(first.claims[0], make_claim("It weighs tokens.", "line 12", 0.9f));
  EXPECT_EQ(first.claims[1], make_claim("It is fast.", "section 2"));
  // The text has the integer `1`; a float field takes it without a decimal point.
  EXPECT_EQ(first.confidence, 1.0f);
  EXPECT_EQ(first.action, "extend_existing");
  EXPECT_EQ(first.existing_page, "concepts/attention.md");
  const auto& second = plan->concepts[1];
  EXPECT_EQ(second.title, "Transformer");
  // An explicit null in the confidence position reads as no value.
  EXPECT_FALSE(second.confidence);
  EXPECT_EQ(second.action, "merge-later");  // any text, unchecked
  // The array ends after `action`, index 5, so `existing_page` at index 6 is never supplied and
  // stays absent.
  EXPECT_FALSE(second.existing_page);

  auto maint = deserialize_llm_maintenance_plan(R"({"summary":"Tidy","recommendations":[
      {"issue_type":"dead_ref","title":"Fix","rationale":"Broken","source_page":"a.md","source_line":12,
       "target":"Gone","suggested_target":"b.md","action":"manual","confidence":2.5e-1},
      ["tag_cleanup","Tags","Too many",null,null,null,null,null,null]]})");
  ASSERT_TRUE(maint) << maint.error().to_string();
  EXPECT_EQ(maint->summary, "Tidy");
  ASSERT_EQ(maint->recommendations.size(), 2u);
  // Setting all nine fields and comparing whole records also catches a value that lands in the
  // wrong member.
  LlmMaintenanceRecommendation full = make_recommendation("dead_ref", "Fix", "Broken");
  full.source_page = "a.md";
  full.source_line = 12;
  full.target = "Gone";
  full.suggested_target = "b.md";
  full.action = "manual";
  // The reply writes this as 2.5e-1, so exponent notation is covered too; 0.25 has an exact binary
  // form.
  full.confidence = 0.25f;
  EXPECT_EQ(maint->recommendations[0], full);
  // The six nulls after the required fields must give the same record as leaving those elements
  // out.
  EXPECT_EQ(maint->recommendations[1], make_recommendation("tag_cleanup", "Tags", "Too many"));
}

TEST(LlmRepliesTest, AskMessages) {
  // The column tells when a problem is noticed. A missing field shows only at the closing brace,
  // column 14 of `{"Answer":"a"}`, where the differently cased key was skipped as unknown. A
  // repeated field is noticed at the end of its second key, column 22, before its value is read. A
  // value of the wrong type is reported at its last character, as null is at column 33.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"answer":"a","citation_ids":["c1","c2"],"warnings":[]})", "ok"},
      {R"(["a",["c1"]])", "ok"},
      {R"({"Answer":"a"})", "missing field `answer` at line 1 column 14"},
      {R"({"citation_ids":[]})", "missing field `answer` at line 1 column 19"},
      {R"({"answer":"a","citation_ids":null})", "invalid type: null, expected a sequence at line 1 column 33"},
      {R"({"answer":"a","warnings":[1]})", "invalid type: integer `1`, expected a string at line 1 column 27"},
      {R"({"answer":"a","answer":"a"})", "duplicate field `answer` at line 1 column 22"},
      {"[]", "invalid length 0, expected struct LlmAskAnswer with 3 elements at line 1 column 2"},
      {R"(["a",[],[],1])", "trailing characters at line 1 column 12"},
      {"\"yes\"", "invalid type: string \"yes\", expected struct LlmAskAnswer at line 1 column 5"},
      {R"({"answer":"a"} and more)", "trailing characters at line 1 column 16"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ask(text), expected) << text;
}

TEST(LlmRepliesTest, ConceptAndClaimMessages) {
  // Null means absent for `confidence` and `action`, but a list must be a real array, so
  // `"claims":null` fails. An error inside a claim keeps its own place: the missing `text` is
  // reported at column 25, the brace that closes the inner object, not the one that closes the
  // concept.
  const std::pair<const char*, const char*> concepts[] = {
      {R"({"title":"T","confidence":null})", "ok"},
      {R"({"title":"T","action":null})", "ok"},
      {R"({"title":"T","x":{"y":[1,{"z":null}]},"summary":"s"})", "ok"},
      {R"({"title":"T","confidence":"0.5"})", "invalid type: string \"0.5\", expected f32 at line 1 column 31"},
      {R"({"title":"T","claims":null})", "invalid type: null, expected a sequence at line 1 column 26"},
      {R"({"title":"T","claims":[{}]})", "missing field `text` at line 1 column 25"},
      {R"({"summary":"s"})", "missing field `title` at line 1 column 15"},
      {R"({"title":"T","title":"T"})", "duplicate field `title` at line 1 column 20"},
      {"[]", "invalid length 0, expected struct LlmIngestConcept with 7 elements at line 1 column 2"},
      {R"(["T","s",[],[],0.5,"create","p.md"])", "ok"},
      {R"(["T","s",[],[],0.5,"create","p.md",1])", "trailing characters at line 1 column 36"},
      {"7", "invalid type: integer `7`, expected struct LlmIngestConcept at line 1 column 1"},
  };
  for (const auto& [text, expected] : concepts) EXPECT_EQ(concept_element(text), expected) << text;

  // Only `text` is required in a claim. A null in place of the whole claim is a type error and
  // does not read as an empty claim.
  const std::pair<const char*, const char*> claims[] = {
      {R"(["c"])", "ok"},
      {"[]", "invalid length 0, expected struct LlmIngestClaim with 3 elements at line 1 column 2"},
      {R"({"source_locator":"line 1"})", "missing field `text` at line 1 column 27"},
      {R"({"text":"c","confidence":true})", "invalid type: boolean `true`, expected f32 at line 1 column 29"},
      {"null", "invalid type: null, expected struct LlmIngestClaim at line 1 column 4"},
  };
  for (const auto& [text, expected] : claims) EXPECT_EQ(claim_element(text), expected) << text;

  // One malformed claim in the third concept fails the whole plan.
  EXPECT_EQ(ingest(R"({"concepts":[["A"],["B"],{"title":"C","claims":[{"text":"ok"},{"text":5}]}]})"),
            "invalid type: integer `5`, expected a string at line 1 column 71");
  // `source_title` may be missing, yet null is refused: a plain text field has no absent state for
  // null to stand for.
  EXPECT_EQ(ingest(R"({"source_title":null})"), "invalid type: null, expected a string at line 1 column 20");
  EXPECT_EQ(ingest(R"(["t","s",[],[],1])"), "trailing characters at line 1 column 16");
  EXPECT_EQ(ingest("\"plan\""), "invalid type: string \"plan\", expected struct LlmIngestPlan at line 1 column 6");
}

TEST(LlmRepliesTest, RecommendationMessages) {
  // Puts a raw JSON token in place of `source_line` inside an otherwise complete recommendation
  // and reads it through the whole plan, giving the number, "absent" or the error message.
  auto read_line = [](const std::string& line) -> std::string {
    auto plan = deserialize_llm_maintenance_plan(R"({"recommendations":[{"issue_type":"orphan","title":"t",)"
                                                 R"("rationale":"r","source_line":)" +
                                                 line + "}]}");
    // Only the message is returned, without the position, so the table need not work out a column
    // for each token length.
    if (!plan) return plan.error().message;
    const auto& value = plan->recommendations.at(0).source_line;
    return value ? std::to_string(*value) : "absent";
  };
  // The way a number is written decides its type: 12.0 and 1e1 are whole, yet count as floating
  // point and are refused, the latter shown as `10.0`. An integer outside the range is an invalid
  // value instead of an invalid type; 4294967295 is the largest that fits, so one more fails.
  const std::pair<const char*, const char*> lines[] = {
      {"12", "12"},
      {"4294967295", "4294967295"},
      {"null", "absent"},
      {"12.5", "invalid type: floating point `12.5`, expected u32"},
      {"12.0", "invalid type: floating point `12.0`, expected u32"},
      {"1e1", "invalid type: floating point `10.0`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"\"12\"", "invalid type: string \"12\", expected u32"},
  };
  for (const auto& [line, expected] : lines) EXPECT_EQ(read_line(line), expected) << line;

  // With several required fields missing, the first in declaration order is named, whatever the
  // order in the text: `rationale` alone gives `issue_type`, and adding that gives `title`. For
  // `["a","b"]` the reported length 2 is also the index of the first required element not found.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"rationale":"r"})", "missing field `issue_type` at line 1 column 17"},
      {R"({"rationale":"r","issue_type":"x"})", "missing field `title` at line 1 column 34"},
      {R"({"issue_type":"x","title":"t"})", "missing field `rationale` at line 1 column 30"},
      {R"({"issue_type":"x","title":"t","rationale":"r","action":null,"confidence":null})", "ok"},
      {R"(["a","b"])",
       "invalid length 2, expected struct LlmMaintenanceRecommendation with 9 elements at line 1 column 9"},
      {R"(["a","b","c","p.md",3])", "ok"},
      {R"(["a","b","c",null,null,null,null,null,null,null])", "trailing characters at line 1 column 44"},
      {"\"r\"", "invalid type: string \"r\", expected struct LlmMaintenanceRecommendation at line 1 column 3"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(recommendation(text), expected) << text;
  EXPECT_EQ(maintenance(R"({"recommendations":null})"), "invalid type: null, expected a sequence at line 1 column 23");
  EXPECT_EQ(maintenance(R"({"summary":"s","summary":"s"})"), "duplicate field `summary` at line 1 column 24");
  // A maintenance plan has two fields, so the third element, at column 9, is already too many.
  EXPECT_EQ(maintenance("[\"s\",[],3]"), "trailing characters at line 1 column 9");
}

TEST(LlmRepliesTest, ListReadersAndFieldVisitors) {
  json::JsonReader empty(" [ ] ");
  auto none = llm_ingest_concept_list_from_json_array(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Elements of one list may use different forms; each is read on its own.
  json::JsonReader claims_reader(R"([["a"],{"text":"b","confidence":0.5}])");
  auto claims = llm_ingest_claim_list_from_json_array(claims_reader);
  ASSERT_TRUE(claims) << claims.error().to_string();
  EXPECT_EQ(*claims, (std::vector<LlmIngestClaim>{make_claim("a"), make_claim("b", "", 0.5f)}));

  // One bad element fails the list, although the first one was complete. Column 24 counts from the
  // start of the list and is the bracket closing the second element.
  json::JsonReader bad_reader(R"([["a","b","c"],["a","b"]])");
  auto bad = llm_maintenance_recommendation_list_from_json_array(bad_reader);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(),
            "invalid length 2, expected struct LlmMaintenanceRecommendation with 9 elements at line 1 column 24");
  json::JsonReader object_reader(R"({"a":1})");
  auto not_list = llm_ingest_concept_list_from_json_array(object_reader);
  ASSERT_FALSE(not_list);
  EXPECT_EQ(not_list.error().message, "invalid type: map, expected a sequence");

  // The index is the zero-based place of the field in the array form. Names must match in full and
  // in case, so `Title` and the prefix `issue` both give kIgnoreField.
  const std::tuple<size_t (*)(std::string_view), const char*, size_t> keys[] = {
      {llm_ingest_concept_field_visitor, "title", 0},
      {llm_ingest_concept_field_visitor, "claims", 2},
      {llm_ingest_concept_field_visitor, "existing_page", 6},
      {llm_ingest_concept_field_visitor, "Title", kIgnoreField},
      {llm_maintenance_recommendation_field_visitor, "issue_type", 0},
      {llm_maintenance_recommendation_field_visitor, "source_line", 4},
      {llm_maintenance_recommendation_field_visitor, "confidence", 8},
      {llm_maintenance_recommendation_field_visitor, "issue", kIgnoreField},
  };
  for (const auto& [visitor, key, index] : keys) EXPECT_EQ(visitor(key), index) << key;
}

}  // namespace
}  // namespace core::records
