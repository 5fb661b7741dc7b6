/*
 * Checks both directions of the workflow record conversions: structs to and from JSON value trees,
 * and SQLite rows to structs. The JSON tests start from two sample records and compare exact
 * output and exact error messages, so a change of wording or field order shows up here. The row
 * tests build a single row from SQL literals, with columns placed in an order other than the
 * struct's, and check which bad contents are replaced by a fallback and which make the read fail
 * with an Sql error.
 */
#include "core/records/workflow_task.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

namespace core::records {
namespace {

using testing::OneRowTable;

// source_page, instructions and error stay unset and plan and report stay default, so the writers
// must show how absent and empty fields look.
WikiWorkflowTask sample_task() {
  WikiWorkflowTask task;
  task.id = "wiki-ingest-1";
  task.kind = WikiWorkflowKind::Ingest;
  task.status = WikiWorkflowStatus::AwaitingConfirmation;
  task.title = "Ingest paper";
  task.source_path = "raw/paper.pdf";
  task.auto_apply = false;
  task.created_at = 1700000000;
  task.updated_at = 1700000001;
  return task;
}

// The keys of details are given as b before a, and y before x, so that sorting is visible in the
// output. The negative created_at shows that times before 1970 are kept.
WikiWorkflowEvent sample_event() {
  WikiWorkflowEvent event;
  event.id = 7;
  event.task_id = "wiki-ingest-1";
  event.status = WikiWorkflowStatus::Completed;
  event.message = "Workflow completed";
  event.details = *json::parse_json(R"({"b":[1,-2,0.5],"a":{"y":true,"x":"s"}})");
  event.created_at = -3;
  return event;
}

// Returns the keys in the tree's own iteration order and does not sort them, so a comparison with
// its result tests the order as well as the names.
std::vector<std::string> keys_of(const json::JsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.as_object()) keys.push_back(key);
  return keys;
}

// Folds success and failure into one string, which lets a table of cases list "ok" next to the
// error messages.
std::string tree_message(const json::JsonResult<WikiWorkflowTask>& r) { return r ? "ok" : r.error().to_string(); }

// The direct writer keeps declaration order, and absent optional fields are written as null rather
// than left out. The empty plan and report are still written with their own keys.
TEST(WorkflowTaskJsonTest, WritesTaskPrettyInDeclarationOrder) {
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_wiki_workflow_task(w, sample_task());
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"id\": \"wiki-ingest-1\",\n"
            "  \"kind\": \"ingest\",\n"
            "  \"status\": \"awaiting_confirmation\",\n"
            "  \"title\": \"Ingest paper\",\n"
            "  \"source_path\": \"raw/paper.pdf\",\n"
            "  \"source_page\": null,\n"
            "  \"instructions\": null,\n"
            "  \"auto_apply\": false,\n"
            "  \"plan\": {\n"
            "    \"summary\": \"\",\n"
            "    \"operations\": [],\n"
            "    \"warnings\": []\n"
            "  },\n"
            "  \"report\": {\n"
            "    \"applied\": 0,\n"
            "    \"skipped\": 0,\n"
            "    \"failed\": 0,\n"
            "    \"pages_changed\": [],\n"
            "    \"health_after\": null,\n"
            "    \"messages\": []\n"
            "  },\n"
            "  \"error\": null,\n"
            "  \"created_at\": 1700000000,\n"
            "  \"updated_at\": 1700000001\n"
            "}");
}

// Unlike the direct writer, a value tree loses declaration order: auto_apply comes first here,
// while the direct writer begins with id. The check covers the nested plan and report and the
// free-form details too.
TEST(WorkflowTaskJsonTest, ValueTreesSortKeysAtEveryLevel) {
  json::JsonValue task = wiki_workflow_task_to_json_value(sample_task());
  EXPECT_EQ(keys_of(task),
            (std::vector<std::string>{"auto_apply", "created_at", "error", "id", "instructions", "kind", "plan",
                                      "report", "source_page", "source_path", "status", "title", "updated_at"}));
  EXPECT_EQ(keys_of(*task.find("plan")), (std::vector<std::string>{"operations", "summary", "warnings"}));
  EXPECT_EQ(keys_of(*task.find("report")),
            (std::vector<std::string>{"applied", "failed", "health_after", "messages", "pages_changed", "skipped"}));
  EXPECT_EQ(json::to_json_text(wiki_workflow_event_to_json_value(sample_event()), json::JsonStyle::Compact),
            R"({"created_at":-3,"details":{"a":{"x":"s","y":true},"b":[1,-2,0.5]},"id":7,)"
            R"("message":"Workflow completed","status":"completed","task_id":"wiki-ingest-1"})");

  // The status view: one tree holding the task and its events; "events" sorts first.
  json::JsonValue view = json::JsonValue::object();
  view.set("task", task);
  view.set("events", json::JsonValue(json::JsonValue::Array{wiki_workflow_event_to_json_value(sample_event())}));
  std::string pretty = json::to_json_text(view, json::JsonStyle::Pretty);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. A match elsewhere would give npos or another index and fail.
  EXPECT_EQ(pretty.rfind("{\n  \"events\": [\n    {\n      \"created_at\": -3,", 0), 0u) << pretty;
  EXPECT_NE(pretty.find("\n  ],\n  \"task\": {\n    \"auto_apply\": false,"), std::string::npos) << pretty;
}

// The comparisons of a reader's result with a plain struct check success and equality together.
// The first pass uses the sparse sample, the second one with the optional fields filled, so both
// states of those fields survive.
TEST(WorkflowTaskJsonTest, RoundTripsThroughValueTrees) {
  WikiWorkflowTask task = sample_task();
  EXPECT_EQ(deserialize_wiki_workflow_task(wiki_workflow_task_to_json_value(task)), task);
  task.kind = WikiWorkflowKind::Maintenance;
  task.source_page = "sources/paper.md";
  task.instructions = "keep it short";
  task.error = "boom";
  task.auto_apply = true;
  task.plan.summary = "One step";
  // One operation and a health report are added so that records nested two levels deep take part
  // in the round trip, not just empty lists and null.
  WikiWorkflowOperation op;
  op.id = "manual-1";
  op.action = "manual";
  op.payload = json::JsonValue::object();
  op.status = WikiWorkflowStepStatus::Skipped;
  task.plan.operations.push_back(op);
  task.report.applied = 2;
  task.report.health_after = WikiHealthReport{};
  EXPECT_EQ(deserialize_wiki_workflow_task(wiki_workflow_task_to_json_value(task)), task);
  EXPECT_EQ(wiki_workflow_task_from_json_object(wiki_workflow_task_to_json_value(task)), task);

  WikiWorkflowEvent event = sample_event();
  EXPECT_EQ(deserialize_wiki_workflow_event(wiki_workflow_event_to_json_value(event)), event);
  // An event without details is still written with the key, holding null. Reading that null must
  // give an absent value again, or the two events would differ.
  event.details.reset();
  json::JsonValue without = wiki_workflow_event_to_json_value(event);
  EXPECT_TRUE(without.find("details")->is_null());
  EXPECT_EQ(deserialize_wiki_workflow_event(without), event);

  // Array forms: every element present, absent optional ones as null.
  auto from_array = wiki_workflow_event_from_json_array(*json::parse_json(R"([7,"t","failed","m",null,1])"));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->status, WikiWorkflowStatus::Failed);
  EXPECT_FALSE(from_array->details);
  // Nested records choose their form independently of the outer one: plan is given as an empty
  // object and report as an empty array, and both read as the defaults. The outer array must still
  // have its thirteen elements.
  auto task_array = wiki_workflow_task_from_json_array(
      *json::parse_json(R"(["wiki-maintenance-1","maintenance","partial","T",null,null,null,true,{},[],null,1,2])"));
  ASSERT_TRUE(task_array) << task_array.error().to_string();
  EXPECT_EQ(task_array->status, WikiWorkflowStatus::Partial);
  EXPECT_EQ(task_array->plan, WikiWorkflowPlan{});
  EXPECT_EQ(task_array->report, WikiWorkflowReport{});
}

TEST(WorkflowTaskJsonTest, ReadingMessages) {
  // Each case below is this valid text with a single change, so the expected message can come from
  // that change alone.
  const std::string full =
      json::to_json_text(wiki_workflow_task_to_json_value(sample_task()), json::JsonStyle::Compact);
  // Parses a fresh tree on each call, so erasing a key for one case leaves the others intact.
  auto without = [&](const std::string& key) {
    json::JsonValue tree = *json::parse_json(full);
    tree.as_object().erase(key);
    return tree;
  };
  // The replacement is JSON text, not a plain string: a string value needs its own quotes, as in
  // "x" for kind.
  auto with = [&](const std::string& key, const char* value) {
    json::JsonValue tree = *json::parse_json(full);
    tree.set(key, *json::parse_json(value));
    return tree;
  };
  struct Case {
    json::JsonValue tree;
    const char* expected;
  };
  // Missing optional fields are accepted, missing required ones are named. An error inside plan
  // comes out as the nested record's own message, without a path to it. Array length is reported
  // differently on each side: 12 elements names the struct and its 13, while 14 only says that
  // fewer were expected.
  const Case cases[] = {
      {without("error"), "ok"},
      {without("instructions"), "ok"},
      {without("report"), "missing field `report`"},
      {without("plan"), "missing field `plan`"},
      {without("created_at"), "missing field `created_at`"},
      {with("report", "null"), "invalid type: null, expected struct WikiWorkflowReport"},
      {with("plan", R"({"operations":[{}]})"), "missing field `id`"},
      {with("kind", R"("x")"), "unknown variant `x`, expected `ingest` or `maintenance`"},
      {with("status", R"("done")"),
       "unknown variant `done`, expected one of `importing`, `analyzing`, `planning`, `awaiting_confirmation`, "
       "`applying`, `verifying`, `completed`, `partial`, `failed`, `cancelled`"},
      {with("auto_apply", "1"), "invalid type: integer `1`, expected a boolean"},
      {with("created_at", "1.5"), "invalid type: floating point `1.5`, expected i64"},
      {*json::parse_json(R"(["i","ingest","failed","T",null,null,null,true,{},{},null,1])"),
       "invalid length 12, expected struct WikiWorkflowTask with 13 elements"},
      {*json::parse_json(R"(["i","ingest","failed","T",null,null,null,true,{},{},null,1,2,3])"),
       "invalid length 14, expected fewer elements in array"},
      {json::JsonValue("task"), "invalid type: string \"task\", expected struct WikiWorkflowTask"},
  };
  for (const auto& [tree, expected] : cases) {
    EXPECT_EQ(tree_message(deserialize_wiki_workflow_task(tree)), expected)
        << json::to_json_text(tree, json::JsonStyle::Compact);
  }
  // Both source fields are removed at once, to check that the values are really absent and not
  // merely that the read succeeds.
  auto missing = without("source_page");
  missing.as_object().erase("source_path");
  auto absent = deserialize_wiki_workflow_task(missing);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->source_path);
  EXPECT_FALSE(absent->source_page);
  // One form only.
  EXPECT_EQ(tree_message(wiki_workflow_task_from_json_object(*json::parse_json("[]"))),
            "invalid type: sequence, expected struct WikiWorkflowTask");
  // The full object is valid for the general reader, so the refusal here comes from the form and
  // not from the content. Likewise the empty array above is refused for its type, not its length.
  EXPECT_EQ(tree_message(wiki_workflow_task_from_json_array(*json::parse_json(full))),
            "invalid type: map, expected struct WikiWorkflowTask");

  auto event_message = [](const char* text) {
    auto r = deserialize_wiki_workflow_event(*json::parse_json(text));
    return r ? std::string("ok") : r.error().to_string();
  };
  // The object form may omit details altogether. The array form has no names to go by, so the
  // five-element case below fails although its values are fine up to that point.
  EXPECT_EQ(event_message(R"({"id":1,"task_id":"t","status":"failed","message":"m","created_at":0})"), "ok");
  EXPECT_EQ(event_message(R"({"id":1,"task_id":"t","status":"failed","created_at":0})"), "missing field `message`");
  EXPECT_EQ(event_message(R"([1,"t","failed","m",null])"),
            "invalid length 5, expected struct WikiWorkflowEvent with 6 elements");
  EXPECT_EQ(event_message("null"), "invalid type: null, expected struct WikiWorkflowEvent");
}

// Covers the reading of a whole event log and the lookup of keys by name.
TEST(WorkflowTaskJsonTest, EventListAndFieldVisitors) {
  // The second event is in array form beside one in object form, so a list may mix the two.
  json::JsonValue list(json::JsonValue::Array{wiki_workflow_event_to_json_value(sample_event()),
                                              *json::parse_json(R"([8,"t","cancelled","Cancelled",{"k":[]},9])")});
  auto events = wiki_workflow_event_list_from_json_array(list);
  ASSERT_TRUE(events) << events.error().to_string();
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0], sample_event());
  EXPECT_EQ((*events)[1].status, WikiWorkflowStatus::Cancelled);
  EXPECT_EQ((*events)[1].details, *json::parse_json(R"({"k":[]})"));
  // The two good events before it do not help: one bad element turns the whole read into an error,
  // and the message is that element's own, without its position in the list.
  list.push_back(*json::parse_json("[1]"));
  auto bad = wiki_workflow_event_list_from_json_array(list);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid length 1, expected struct WikiWorkflowEvent with 6 elements");
  EXPECT_EQ(wiki_workflow_event_list_from_json_array(json::JsonValue::object()).error().message,
            "invalid type: map, expected a sequence");

  // Function pointers let one table serve both visitors. The indexes count from 0 in declaration
  // order, so updated_at, the last of thirteen, is 12. The column names plan_json and details_json
  // are not JSON keys and give kIgnoreField.
  const std::tuple<size_t (*)(std::string_view), const char*, size_t> keys[] = {
      {wiki_workflow_task_field_visitor, "id", 0},
      {wiki_workflow_task_field_visitor, "auto_apply", 7},
      {wiki_workflow_task_field_visitor, "plan", 8},
      {wiki_workflow_task_field_visitor, "updated_at", 12},
      {wiki_workflow_task_field_visitor, "plan_json", kIgnoreField},
      {wiki_workflow_event_field_visitor, "id", 0},
      {wiki_workflow_event_field_visitor, "details", 4},
      {wiki_workflow_event_field_visitor, "created_at", 5},
      {wiki_workflow_event_field_visitor, "details_json", kIgnoreField},
  };
  for (const auto& [visitor, key, index] : keys) EXPECT_EQ(visitor(key), index) << key;
}

// Fixture that turns a handful of SQL literals into one row and reads it with task_from_row.
// Arguments are pasted into the SQL as they are, so text needs its single quotes, while NULL,
// numbers and blobs go without. Defaults describe a readable row, so a test passes only the
// columns it cares about, up to the last one that differs.
class TaskRowTest : public ::testing::Test {
 protected:
  // One task row; the arguments are SQL literals.
  base::WikiResult<WikiWorkflowTask> read(const std::string& kind, const std::string& status,
                                          const std::string& plan = "'{}'", const std::string& report = "'{}'",
                                          const std::string& title = "'T'", const std::string& auto_apply = "0",
                                          const std::string& created = "1") {
    // The values must follow the column list of table_ position by position, fourteen in all. The
    // id, updated_at, source_page and the NULL columns are fixed, and tests compare against them.
    auto row = table_.row("'extra', " + created + ", 2, 'wiki-x', " + kind + ", " + status + ", " + title +
                          ", NULL, 'sources/s.md', NULL, " + auto_apply + ", " + plan + ", " + report + ", NULL");
    return task_from_row(row);
  }

  // Columns in another order than the schema, with one column more.
  OneRowTable table_{
      "extra, created_at, updated_at, id, kind, status, title, source_path, source_page, instructions, auto_apply, "
      "plan_json, report_json, error"};
};

// Unknown texts never fail the read. For kind, anything but the exact lower-case "ingest" becomes
// maintenance, including the empty text; for status, an unknown or differently capitalised name
// becomes failed.
TEST_F(TaskRowTest, KindAndStatusFallBack) {
  const std::pair<const char*, WikiWorkflowKind> kinds[] = {
      {"'ingest'", WikiWorkflowKind::Ingest},      {"'maintenance'", WikiWorkflowKind::Maintenance},
      {"'Ingest'", WikiWorkflowKind::Maintenance}, {"'x'", WikiWorkflowKind::Maintenance},
      {"''", WikiWorkflowKind::Maintenance},
  };
  for (const auto& [kind, expected] : kinds) {
    auto task = read(kind, "'planning'");
    ASSERT_TRUE(task) << kind;
    EXPECT_EQ(task->kind, expected) << kind;
  }
  const std::pair<const char*, WikiWorkflowStatus> statuses[] = {
      {"'awaiting_confirmation'", WikiWorkflowStatus::AwaitingConfirmation},
      {"'cancelled'", WikiWorkflowStatus::Cancelled},
      {"'done'", WikiWorkflowStatus::Failed},
      {"'Completed'", WikiWorkflowStatus::Failed},
  };
  for (const auto& [status, expected] : statuses) {
    auto task = read("'ingest'", status);
    ASSERT_TRUE(task) << status;
    EXPECT_EQ(task->status, expected) << status;
  }
}

// Checks that text which does not parse leaves the row readable, with the default in place of the
// plan or report and the reason kept beside it.
TEST_F(TaskRowTest, StoredPlanAndReportFallBackToEmpty) {
  WikiWorkflowPlan plan;
  plan.summary = "s";
  plan.warnings = {"w"};
  WikiWorkflowReport report;
  report.skipped = 4;
  report.messages = {"m"};
  // The serialized JSON becomes an SQL literal by adding quotes. This works because the sample
  // values contain no single quote, which would end the literal early.
  const std::string plan_text = "'" + to_json_string(plan, json::JsonStyle::Compact) + "'";
  const std::string report_text = "'" + to_json_string(report, json::JsonStyle::Compact) + "'";
  // The last two columns: what is wrong with the plan and the report text
  // that did not read ("" when it read).
  const std::tuple<std::string, std::string, WikiWorkflowPlan, WikiWorkflowReport, std::string, std::string> cases[] = {
      {plan_text, report_text, plan, report, "", ""},
      {"'{\"summary\":\"s\"'", "'null'", WikiWorkflowPlan{}, WikiWorkflowReport{},
       "EOF while parsing an object at line 1 column 14",
       "invalid type: null, expected struct WikiWorkflowReport at line 1 column 4"},
      {"'{\"summary\":\"s\"} {}'", "'[1,2,3,[],null,[],9]'", WikiWorkflowPlan{}, WikiWorkflowReport{},
       "trailing characters at line 1 column 17", "trailing characters at line 1 column 19"},
      {"'\"plan\"'", "'{\"applied\":-1}'", WikiWorkflowPlan{}, WikiWorkflowReport{},
       "invalid type: string \"plan\", expected struct WikiWorkflowPlan at line 1 column 6",
       "invalid value: integer `-1`, expected usize at line 1 column 13"},
      {"''", "'{\"health_after\":{}}'", WikiWorkflowPlan{}, WikiWorkflowReport{},
       "EOF while parsing a value at line 1 column 0", "missing field `dead_refs` at line 1 column 18"},
      {"' [\"s\"] '", "'{}'", WikiWorkflowPlan{"s", {}, {}}, WikiWorkflowReport{}, "", ""},
      {"'{}'", "'{'", WikiWorkflowPlan{}, WikiWorkflowReport{}, "", "EOF while parsing an object at line 1 column 1"},
      // Text that is not UTF-8 is a problem of the content, not of the row.
      {"CAST(X'7B2273756D6D617279223A2280227D' AS TEXT)", "CAST(X'FF' AS TEXT)", WikiWorkflowPlan{},
       WikiWorkflowReport{}, "not valid UTF-8", "not valid UTF-8"},
  };
  auto problem = [](const std::optional<std::string>& p) { return p ? *p : std::string(); };
  for (const auto& [plan_column, report_column, expected_plan, expected_report, plan_bad, report_bad] : cases) {
    // Plan and report are judged separately, so a case may pair a good plan with a broken report
    // and expect only one problem.
    auto task = read("'ingest'", "'completed'", plan_column, report_column);
    ASSERT_TRUE(task) << plan_column << " " << report_column;
    EXPECT_EQ(task->plan, expected_plan) << plan_column;
    EXPECT_EQ(task->report, expected_report) << report_column;
    // Repeats the defaults of read() by hand, such as created_at 1 and auto_apply 0, because the
    // task from this row must equal the one read above. That equality shows that the two functions
    // differ only in the problems they report.
    auto stored = stored_task_from_row(
        table_.row("'extra', 1, 2, 'wiki-x', 'ingest', 'completed', 'T', NULL, 'sources/s.md', NULL, 0, " +
                   plan_column + ", " + report_column + ", NULL"));
    ASSERT_TRUE(stored) << plan_column << " " << report_column;
    EXPECT_EQ(stored->task, *task);
    EXPECT_EQ(problem(stored->plan_problem), plan_bad) << plan_column;
    EXPECT_EQ(problem(stored->report_problem), report_bad) << report_column;
  }
}

// The first half checks values, the second the columns that make a read fail.
TEST_F(TaskRowTest, ScalarsAndSqlFailures) {
  // An auto_apply of 2 must read as true, since any nonzero integer counts, and a negative
  // created_at is kept as it is.
  auto task = read("'ingest'", "'applying'", "'{}'", "'{}'", "'Title'", "2", "-5");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->id, "wiki-x");
  EXPECT_EQ(task->title, "Title");
  EXPECT_FALSE(task->source_path);
  EXPECT_EQ(task->source_page, "sources/s.md");
  EXPECT_FALSE(task->instructions);
  EXPECT_TRUE(task->auto_apply);
  EXPECT_FALSE(task->error);
  EXPECT_EQ(task->created_at, -5);
  EXPECT_EQ(task->updated_at, 2);
  EXPECT_FALSE(read("'ingest'", "'applying'")->auto_apply);
  // Each entry spoils one column and leaves the others readable, so the failure can come from
  // nowhere else. The storage class decides and no conversion is tried: the text '1' is not taken
  // as an integer, 1.5 is not truncated, and a blob in plan_json is refused before its content
  // matters.
  const std::vector<base::WikiResult<WikiWorkflowTask>> failing = {
      read("NULL", "'applying'"),                                         // NULL kind
      read("'ingest'", "NULL"),                                           // NULL status
      read("'ingest'", "'applying'", "NULL"),                             // NULL plan_json
      read("'ingest'", "'applying'", "'{}'", "NULL"),                     // NULL report_json
      read("'ingest'", "'applying'", "'{}'", "'{}'", "3"),                // INTEGER title
      read("'ingest'", "'applying'", "'{}'", "'{}'", "'T'", "'1'"),       // TEXT auto_apply
      read("'ingest'", "'applying'", "'{}'", "'{}'", "'T'", "0", "'1'"),  // TEXT created_at
      read("'ingest'", "'applying'", "'{}'", "'{}'", "'T'", "0", "1.5"),  // REAL created_at
      read("'ingest'", "'applying'", "x'7b7d'"),                          // BLOB plan_json
  };
  for (const auto& result : failing) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, base::WikiError::Kind::Sql);
  }
  // The second argument replaces the fixture's column list for this row, here without error. A
  // column that may be NULL must still be present, so the read fails.
  auto partial = task_from_row(
      table_.row("'extra', 1, 2, 'wiki-x', 'ingest', 'planning', 'T', NULL, NULL, NULL, 0, '{}', '{}', NULL",
                 "id, kind, status, title, source_path, source_page, instructions, auto_apply, plan_json, report_json, "
                 "created_at, updated_at"));
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().kind, base::WikiError::Kind::Sql);
}

// An event's details follow a softer rule than a task's plan: text that does not parse is dropped
// without a recorded problem.
TEST(EventRowTest, DetailsFallBackToAbsent) {
  // The columns run opposite to the order in which event_from_row asks for them, so reading by
  // position would put values in the wrong fields.
  OneRowTable table("created_at, details_json, message, status, task_id, id");
  // Text after a complete value, as in {} x, spoils the whole value. Details need not be an
  // object: a bare JSON string is kept.
  const std::pair<const char*, std::optional<json::JsonValue>> cases[] = {
      {"NULL", std::nullopt},
      {"'{\"b\":1'", std::nullopt},
      {"'{} x'", std::nullopt},
      {"'null'", std::nullopt},
      {"'{\"b\":1,\"a\":[true]}'", *json::parse_json(R"({"a":[true],"b":1})")},
      {"'\"text\"'", json::JsonValue("text")},
  };
  for (const auto& [details, expected] : cases) {
    auto event = event_from_row(table.row(std::string("9, ") + details + ", 'm', 'verifying', 'wiki-x', 4"));
    ASSERT_TRUE(event) << details;
    EXPECT_EQ(event->details, expected) << details;
    // The id 4 and created_at 9 are both integers, so distinct values are needed to notice if the
    // two were swapped.
    EXPECT_EQ(event->id, 4);
    EXPECT_EQ(event->created_at, 9);
    EXPECT_EQ(event->status, WikiWorkflowStatus::Verifying);
  }
  auto unknown = event_from_row(table.row("9, NULL, 'm', 'Verifying', 'wiki-x', 4"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, WikiWorkflowStatus::Failed);
  EXPECT_TRUE(wiki_workflow_event_to_json_value(*unknown).find("details")->is_null());
  // The rows have in turn a NULL message, a text id, a NULL created_at and an integer in
  // details_json. The last shows the limit of the fallback: details may be NULL or unreadable
  // text, but another storage class fails the row.
  for (const char* values : {"9, NULL, NULL, 'planning', 'wiki-x', 4", "9, NULL, 'm', 'planning', 'wiki-x', '4'",
                             "NULL, NULL, 'm', 'planning', 'wiki-x', 4", "9, 5, 'm', 'planning', 'wiki-x', 4"}) {
    auto failed = event_from_row(table.row(values));
    ASSERT_FALSE(failed) << values;
    EXPECT_EQ(failed.error().kind, base::WikiError::Kind::Sql) << values;
  }
}

}  // namespace
}  // namespace core::records
