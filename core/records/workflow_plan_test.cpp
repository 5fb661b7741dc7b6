/*
 * Pins the JSON of workflow operations, plans and reports: exact output, round trips, accepted
 * short forms and exact error messages. Most inputs run through both readers, the one that parses
 * text and the one that walks a parsed value tree, because the two agree on values but differ in
 * their errors: text errors carry a line and column, tree errors do not. Output is likewise
 * checked in declaration order from the direct writer and with sorted keys from the tree.
 */
#include "core/records/workflow_plan.h"

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

namespace core::records {
namespace {

// These outcome helpers reduce a read to one string, "ok" or the error message, so that a whole
// table of cases can be compared by text. The text variants include the position in the message.
constexpr auto plan_text = testing::text_outcome<WikiWorkflowPlan>;
constexpr auto plan_tree = testing::tree_outcome<WikiWorkflowPlan>;
constexpr auto op_text = testing::text_outcome<WikiWorkflowOperation>;
constexpr auto op_tree = testing::tree_outcome<WikiWorkflowOperation>;
constexpr auto report_text = testing::text_outcome<WikiWorkflowReport>;
constexpr auto report_tree = testing::tree_outcome<WikiWorkflowReport>;

// The five required operation members; tests append further members and "}".
constexpr const char* kOpHead = R"({"id":"op-1","action":"manual","title":"T","description":"D","payload":{})";

// A health report has no defaulted lists: all seven must be present even when empty, so this is
// the shortest object form used here for health_after.
constexpr const char* kEmptyHealth =
    R"({"dead_refs":[],"orphans":[],"duplicate_anchors":[],"ambiguous_links":[],"unanchored_pages":[],)"
    R"("flagged_blocks":[],"rejected_blocks":[]})";

// Payload and result are parsed with their keys out of order on purpose, so the output shows
// whether they get sorted. The error stays unset to show how an absent value is written beside a
// present result.
WikiWorkflowOperation sample_operation() {
  WikiWorkflowOperation op;
  op.id = "rewrite-ref-1";
  op.action = "rewrite-ref";
  op.title = "Fix link";
  op.description = "Point [[Attn]] at the page";
  op.payload = *json::parse_json(R"({"to":1,"from":2})");
  op.requires_confirmation = true;
  op.status = WikiWorkflowStepStatus::Applied;
  op.result = *json::parse_json(R"({"z":[],"a":null})");
  return op;
}

// Two orders meet in one text: the record's own keys keep declaration order, while payload and
// result are value trees and print sorted, so {"to":1,"from":2} comes out with from first.
TEST(WorkflowPlanJsonTest, WritesOperationPrettyWithSortedPayload) {
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_wiki_workflow_operation(w, sample_operation());
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"id\": \"rewrite-ref-1\",\n"
            "  \"action\": \"rewrite-ref\",\n"
            "  \"title\": \"Fix link\",\n"
            "  \"description\": \"Point [[Attn]] at the page\",\n"
            "  \"payload\": {\n"
            "    \"from\": 2,\n"
            "    \"to\": 1\n"
            "  },\n"
            "  \"requires_confirmation\": true,\n"
            "  \"status\": \"applied\",\n"
            "  \"result\": {\n"
            "    \"a\": null,\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"error\": null\n"
            "}");
  // As a value tree the record's own keys are sorted as well, which moves action to the front and
  // title to the end.
  EXPECT_EQ(json::to_json_text(wiki_workflow_operation_to_json_value(sample_operation()), json::JsonStyle::Compact),
            R"({"action":"rewrite-ref","description":"Point [[Attn]] at the page","error":null,"id":"rewrite-ref-1",)"
            R"("payload":{"from":2,"to":1},"requires_confirmation":true,"result":{"a":null,"z":[]},)"
            R"("status":"applied","title":"Fix link"})");
}

TEST(WorkflowPlanJsonTest, PlanFormsAndOrders) {
  WikiWorkflowPlan plan;
  plan.summary = "Fix one link";
  plan.operations.push_back(sample_operation());
  plan.warnings = {"check \"Attn\""};
  // The compact text serves twice: as the expected stored form and, below, as input for the round
  // trip.
  std::string compact = to_json_string(plan, json::JsonStyle::Compact);
  EXPECT_EQ(compact, R"({"summary":"Fix one link","operations":[{"id":"rewrite-ref-1","action":"rewrite-ref",)"
                     R"("title":"Fix link","description":"Point [[Attn]] at the page","payload":{"from":2,"to":1},)"
                     R"("requires_confirmation":true,"status":"applied","result":{"a":null,"z":[]},"error":null}],)"
                     R"("warnings":["check \"Attn\""]})");
  json::JsonValue tree = wiki_workflow_plan_to_json_value(plan);
  EXPECT_EQ(json::to_json_text(tree, json::JsonStyle::Compact),
            R"({"operations":[{"action":"rewrite-ref","description":"Point [[Attn]] at the page","error":null,)"
            R"("id":"rewrite-ref-1","payload":{"from":2,"to":1},"requires_confirmation":true,)"
            R"("result":{"a":null,"z":[]},"status":"applied","title":"Fix link"}],"summary":"Fix one link",)"
            R"("warnings":["check \"Attn\""]})");
  // Three ways back must give an equal plan: compact text, indented text and the tree. The tree
  // lists operations before summary, so reading by name must not depend on key order.
  EXPECT_EQ(records::json::read_json_text<WikiWorkflowPlan>(compact), plan);
  EXPECT_EQ(records::json::read_json_text<WikiWorkflowPlan>(to_json_string(plan, json::JsonStyle::Pretty)), plan);
  EXPECT_EQ(deserialize_wiki_workflow_plan(tree), plan);
  // The empty plan, every way it can be spelled.
  EXPECT_EQ(to_json_string(WikiWorkflowPlan{}, json::JsonStyle::Compact),
            R"({"summary":"","operations":[],"warnings":[]})");
  // The third spelling gives summary and operations but leaves warnings off the end of the array.
  // The fourth holds only an unknown key, whose nested value must be skipped as a whole for the
  // object to close properly.
  for (const char* text : {"{}", "[]", " [ \"\" , [ ] ] ", R"({"unknown":{"deep":[[{}]]}})"}) {
    EXPECT_EQ(records::json::read_json_text<WikiWorkflowPlan>(text), WikiWorkflowPlan{}) << text;
    EXPECT_EQ(deserialize_wiki_workflow_plan(*json::parse_json(text)), WikiWorkflowPlan{}) << text;
  }
  // A lone operations key is enough, and the operation inside it may in turn omit its four
  // defaulted members.
  auto only_ops = records::json::read_json_text<WikiWorkflowPlan>(std::string(R"({"operations":[)") + kOpHead + "}]}");
  ASSERT_TRUE(only_ops) << only_ops.error().to_string();
  EXPECT_EQ(only_ops->summary, "");
  EXPECT_TRUE(only_ops->warnings.empty());
  ASSERT_EQ(only_ops->operations.size(), 1u);
  // An empty object payload stays an object; it must not turn into null, which is a different
  // valid payload.
  EXPECT_EQ(only_ops->operations[0].payload, json::JsonValue::object());
}

TEST(WorkflowPlanJsonTest, DefaultReportTexts) {
  // The same default report in both key orders: health_after stands fifth when written directly
  // and third when sorted.
  const std::string direct =
      R"({"applied":0,"skipped":0,"failed":0,"pages_changed":[],"health_after":null,"messages":[]})";
  const std::string sorted =
      R"({"applied":0,"failed":0,"health_after":null,"messages":[],"pages_changed":[],"skipped":0})";
  EXPECT_EQ(to_json_string(WikiWorkflowReport{}, json::JsonStyle::Compact), direct);
  EXPECT_EQ(json::to_json_text(wiki_workflow_report_to_json_value(WikiWorkflowReport{}), json::JsonStyle::Compact),
            sorted);
  // Each text must read as the default report by both routes, including the two texts the writers
  // themselves produce. A health_after of null counts as absent, not as an empty health report.
  for (const auto& text :
       {direct, sorted, std::string("{}"), std::string("[]"), std::string(R"({"health_after":null})")}) {
    EXPECT_EQ(records::json::read_json_text<WikiWorkflowReport>(text), WikiWorkflowReport{}) << text;
    EXPECT_EQ(deserialize_wiki_workflow_report(*json::parse_json(text)), WikiWorkflowReport{}) << text;
  }
}

TEST(WorkflowPlanJsonTest, ReportWithHealthRoundTrips) {
  WikiWorkflowReport report;
  // The largest 64-bit count must survive the trip exactly; through a double it would become 2^64.
  report.applied = 18446744073709551615ull;
  report.failed = 1;
  report.pages_changed = {"concepts/a.md"};
  // Setting an empty health report first makes the optional present, which the next line needs
  // before it can add to its dead_refs.
  report.health_after = WikiHealthReport{};
  report.health_after->dead_refs.push_back(DeadRef{"b-1", "a.md", 3, "Gone", RefKind::PageLink, "[[Gone]]"});
  report.messages = {"op-2: failed"};
  std::string compact = to_json_string(report, json::JsonStyle::Compact);
  EXPECT_EQ(compact,
            R"({"applied":18446744073709551615,"skipped":0,"failed":1,"pages_changed":["concepts/a.md"],)"
            R"("health_after":{"dead_refs":[{"src_block_id":"b-1","src_page":"a.md","src_line":3,"target":"Gone",)"
            R"("kind":"page_link","raw_text":"[[Gone]]"}],"orphans":[],"duplicate_anchors":[],"ambiguous_links":[],)"
            R"("unanchored_pages":[],"flagged_blocks":[],"rejected_blocks":[]},"messages":["op-2: failed"]})");
  // Text and tree must both restore the nested health report with its dead reference, not just the
  // counts.
  EXPECT_EQ(records::json::read_json_text<WikiWorkflowReport>(compact), report);
  EXPECT_EQ(deserialize_wiki_workflow_report(wiki_workflow_report_to_json_value(report)), report);
  // Array form: three counts are enough.
  auto counts = records::json::read_json_text<WikiWorkflowReport>("[1,2,3]");
  // With [1,2,3] the elements fill applied, skipped and failed in that order, and the remaining
  // three fields keep their defaults.
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->skipped, 2u);
  EXPECT_EQ(counts->failed, 3u);
  EXPECT_FALSE(counts->health_after);
  // Three counts and the pages_changed list come before health_after, so the object is the fifth
  // element; messages is left off.
  auto with_health = records::json::read_json_text<WikiWorkflowReport>(std::string("[0,0,0,[],") + kEmptyHealth + "]");
  ASSERT_TRUE(with_health) << with_health.error().to_string();
  // A health report with seven empty lists is present and equal to the default one, unlike the
  // absent value checked above.
  EXPECT_EQ(with_health->health_after, WikiHealthReport{});
}

TEST(WorkflowPlanJsonTest, OperationDefaultsWriteBack) {
  // kOpHead leaves its object open, so a closing brace alone gives an operation with just the
  // required members.
  auto op = records::json::read_json_text<WikiWorkflowOperation>(std::string(kOpHead) + "}");
  ASSERT_TRUE(op) << op.error().to_string();
  EXPECT_FALSE(op->requires_confirmation);
  EXPECT_EQ(op->status, WikiWorkflowStepStatus::Pending);
  EXPECT_FALSE(op->result);
  EXPECT_FALSE(op->error);
  // Writing back spells out the four members the input omitted, so the text grows although the
  // operation is unchanged. The missing result and error appear as null, which reads as absent
  // again.
  EXPECT_EQ(to_json_string(*op, json::JsonStyle::Compact),
            std::string(kOpHead) + R"(,"requires_confirmation":false,"status":"pending","result":null,"error":null})");
  // Array form: five elements suffice; later ones are taken in order.
  const std::string five = R"(["op-1","manual","T","D",null])";
  // The fifth element is null, which satisfies the required payload: the field must be there, but
  // its value may be null.
  auto from_array = records::json::read_json_text<WikiWorkflowOperation>(five);
  ASSERT_TRUE(from_array);
  EXPECT_TRUE(from_array->payload.is_null());
  EXPECT_EQ(deserialize_wiki_workflow_operation(*json::parse_json(five)), from_array);
  // All nine positions are filled: after the payload 1 come true for requires_confirmation,
  // "failed" for status, {} for result and "boom" for error.
  auto nine = records::json::read_json_text<WikiWorkflowOperation>(R"(["i","a","t","d",1,true,"failed",{},"boom"])");
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->payload, json::JsonValue(1));
  EXPECT_EQ(nine->status, WikiWorkflowStepStatus::Failed);
  EXPECT_EQ(nine->result, json::JsonValue::object());
  EXPECT_EQ(nine->error, "boom");
}

TEST(WorkflowPlanJsonTest, OperationValueRules) {
  // The head is 73 characters long, so appended text starts at column 74; the columns expected
  // below count from there.
  const std::string head = kOpHead;
  struct Case {
    std::string text;
    const char* expected;  // "ok" or the message from text
  };
  // Columns show when each check fires. A missing field is reported at the closing brace, column
  // 53 in the first case, and the first missing one in declaration order is named. A duplicate is
  // reported at the end of its key, before its value is read: with the head, ,"action" ends at
  // column 82. A bad value is reported at its own end. Status accepts a plain string or an object
  // with one key holding null, and its names are case-sensitive. A tenth array element is reported
  // as trailing characters, at column 46.
  const Case cases[] = {
      {R"({"id":"i","action":"a","title":"t","description":"d"})", "missing field `payload` at line 1 column 53"},
      {R"({"id":"i","action":"a","description":"d"})", "missing field `title` at line 1 column 41"},
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":"i","action":"a","title":"t","description":"d","payload":null})", "ok"},
      {head + R"(,"status":"skipped"})", "ok"},
      {head + R"(,"status":{"failed":null}})", "ok"},
      {head + R"(,"status":"Pending"})",
       "unknown variant `Pending`, expected one of `pending`, `applied`, `skipped`, `failed` at line 1 column 92"},
      {head + R"(,"status":"done"})",
       "unknown variant `done`, expected one of `pending`, `applied`, `skipped`, `failed` at line 1 column 89"},
      {head + R"(,"action":"x"})", "duplicate field `action` at line 1 column 82"},
      {head + R"(,"action2":"anything","result":null})", "ok"},
      {head + R"(,"requires_confirmation":null})", "invalid type: null, expected a boolean at line 1 column 102"},
      {head + R"(,"error":7})", "invalid type: integer `7`, expected a string at line 1 column 83"},
      {R"(["i","a","t","d"])",
       "invalid length 4, expected struct WikiWorkflowOperation with 9 elements at line 1 column 17"},
      {R"(["i","a","t","d",1,false,"pending",null,null,0])", "trailing characters at line 1 column 46"},
      {"\"op\"", "invalid type: string \"op\", expected struct WikiWorkflowOperation at line 1 column 4"},
  };
  // The input is printed with a failure because the cases have no names of their own.
  for (const auto& [text, expected] : cases) EXPECT_EQ(op_text(text), expected) << text;
  // An action outside the five is read unchanged.
  EXPECT_EQ(records::json::read_json_text<WikiWorkflowOperation>(R"(["i","delete-everything","t","d",{}])")->action,
            "delete-everything");
  // "result": null reads as no result, so a result is never the value null.
  EXPECT_FALSE(records::json::read_json_text<WikiWorkflowOperation>(head + R"(,"result":null})")->result);
  // From a value tree: no positions, key order, too many elements.
  EXPECT_EQ(op_tree(R"({"title":1,"id":2})"), "invalid type: integer `2`, expected a string");
  // The tree knows the array's full length, so a surplus element is reported as length 10, where
  // the text reader stops at the extra element and calls it trailing characters.
  EXPECT_EQ(op_tree(R"(["i","a","t","d",1,false,"pending",null,null,0])"),
            "invalid length 10, expected fewer elements in array");
  // Too few elements give the same message as from text, without the position.
  EXPECT_EQ(op_tree(R"(["i","a","t"])"), "invalid length 3, expected struct WikiWorkflowOperation with 9 elements");
  // The message matches the text case for "done" apart from the missing position.
  EXPECT_EQ(op_tree(head + R"(,"status":"done"})"),
            "unknown variant `done`, expected one of `pending`, `applied`, `skipped`, `failed`");
}

TEST(WorkflowPlanJsonTest, PlanAndReportValueRules) {
  // A complete operation of 74 characters, placed before a faulty one to show that the reader gets
  // past the first element.
  const std::string op = std::string(kOpHead) + "}";
  // Being defaulted lets a field be missing, not null: null for summary or operations is a type
  // error. In the fourth case the good operation ends at column 89, a comma follows, and the
  // faulty one closes at column 100, where its missing action is reported. Input after a complete
  // plan, as in {} {}, is an error too.
  const std::pair<std::string, const char*> plan_cases[] = {
      {R"({"summary":null})", "invalid type: null, expected a string at line 1 column 15"},
      {R"({"operations":null})", "invalid type: null, expected a sequence at line 1 column 18"},
      {R"({"warnings":[1]})", "invalid type: integer `1`, expected a string at line 1 column 14"},
      {R"({"operations":[)" + op + R"(,{"id":"x"}]})", "missing field `action` at line 1 column 100"},
      {R"({"summary":"a","summary":"a"})", "duplicate field `summary` at line 1 column 24"},
      {"\"plan\"", "invalid type: string \"plan\", expected struct WikiWorkflowPlan at line 1 column 6"},
      {R"(["",[],[],1])", "trailing characters at line 1 column 11"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& [text, expected] : plan_cases) EXPECT_EQ(plan_text(text), expected) << text;
  // The length counts all four elements, though the plan has only three fields.
  EXPECT_EQ(plan_tree(R"(["",[],[],1])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(plan_tree("\"plan\""), "invalid type: string \"plan\", expected struct WikiWorkflowPlan");

  // The counts separate two kinds of error: -1 is an integer out of range, an invalid value, while
  // 2.5 is the wrong type. 1e2 is refused although it equals 100, because an exponent makes it
  // floating point, and 2^64 no longer fits an integer, so it arrives as one too. A present
  // health_after must be complete: {} fails at its own closing brace, column 18, on its first
  // missing list.
  const std::pair<std::string, const char*> report_cases[] = {
      {R"({"applied":-1})", "invalid value: integer `-1`, expected usize at line 1 column 13"},
      {R"({"applied":2.5})", "invalid type: floating point `2.5`, expected usize at line 1 column 14"},
      {R"({"failed":1e2})", "invalid type: floating point `100.0`, expected usize at line 1 column 13"},
      {R"({"applied":18446744073709551615})", "ok"},
      {R"({"skipped":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected usize at line 1 column 31"},
      {R"({"pages_changed":null})", "invalid type: null, expected a sequence at line 1 column 21"},
      {R"({"health_after":{}})", "missing field `dead_refs` at line 1 column 18"},
      {R"({"health_after":{"dead_refs":[],"orphans":[],"duplicate_anchors":[],"ambiguous_links":[],)"
       R"("unanchored_pages":[],"flagged_blocks":[]}})",
       "missing field `rejected_blocks` at line 1 column 131"},
      {R"({"messages":["a",null]})", "invalid type: null, expected a string at line 1 column 21"},
      {"[0,0,0,[],null,[],0]", "trailing characters at line 1 column 19"},
  };
  for (const auto& [text, expected] : report_cases) EXPECT_EQ(report_text(text), expected) << text;
  // The tree reader gives the same messages without positions, so nested failures such as the
  // missing dead_refs do not say where they occurred.
  EXPECT_EQ(report_tree(R"({"applied":-1})"), "invalid value: integer `-1`, expected usize");
  EXPECT_EQ(report_tree(R"({"health_after":{}})"), "missing field `dead_refs`");
  // Seven elements are one more than the report's six fields.
  EXPECT_EQ(report_tree("[0,0,0,[],null,[],0]"), "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(report_tree("7"), "invalid type: integer `7`, expected struct WikiWorkflowReport");
}

TEST(WorkflowPlanJsonTest, FieldVisitorsAndOperationList) {
  // A visitor maps a key to its field's position in declaration order, so payload is 4 and error
  // is 8. The match is exact: "Summary", "errors" and an empty key all give kIgnoreField, the
  // answer for keys to be skipped.
  const std::tuple<size_t (*)(std::string_view), const char*, size_t> cases[] = {
      {wiki_workflow_plan_field_visitor, "summary", 0},
      {wiki_workflow_plan_field_visitor, "warnings", 2},
      {wiki_workflow_plan_field_visitor, "Summary", kIgnoreField},
      {wiki_workflow_operation_field_visitor, "id", 0},
      {wiki_workflow_operation_field_visitor, "payload", 4},
      {wiki_workflow_operation_field_visitor, "error", 8},
      {wiki_workflow_operation_field_visitor, "errors", kIgnoreField},
      {wiki_workflow_report_field_visitor, "applied", 0},
      {wiki_workflow_report_field_visitor, "health_after", 4},
      {wiki_workflow_report_field_visitor, "messages", 5},
      {wiki_workflow_report_field_visitor, "", kIgnoreField},
  };
  for (const auto& [visitor, key, index] : cases) EXPECT_EQ(visitor(key), index) << key;

  // The list mixes both forms, an object followed by a five-element array, since each element
  // chooses its form separately.
  const std::string list = std::string("[") + kOpHead + R"(},["op-2","manual","T2","D2",{"k":"v"}]])";
  json::JsonReader r(list);
  auto ops = wiki_workflow_operation_list_from_json_array(r);
  ASSERT_TRUE(ops) << ops.error().to_string();
  ASSERT_EQ(ops->size(), 2u);
  EXPECT_EQ((*ops)[1].id, "op-2");
  EXPECT_EQ((*ops)[1].payload, *json::parse_json(R"({"k":"v"})"));
  // The tree overload must give the same list as the text overload.
  EXPECT_EQ(wiki_workflow_operation_list_from_json_array(*json::parse_json(list)), ops);
  // The first element is valid and the second has length 1, so the list fails there. The message
  // names length 1, not the 0 of the last element, showing that the first failure is the one
  // returned.
  auto bad = wiki_workflow_operation_list_from_json_array(*json::parse_json(R"([["a","b","c","d",{}],["a"],[]])"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid length 1, expected struct WikiWorkflowOperation with 9 elements");
}

}  // namespace
}  // namespace core::records
