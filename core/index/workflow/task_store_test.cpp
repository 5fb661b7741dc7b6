/*
 * Exercises the task store against a SQLite index in a temporary wiki. Tests put rows in through
 * the store's own save calls or, for content those calls would not produce, as raw SQL. They then
 * compare what comes back from the lenient readers, from the strict reader used before a change,
 * and from the raw row text. Many error messages are compared in full, so rewording one in the
 * store fails a test here. GoogleTest builds a new fixture object per test, so ids such as t1 can
 * be reused between tests.
 */
#include "core/index/workflow/task_store.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/index/workflow/task_creation.h"
#include "core/index/workflow/workflow_test_util.h"
#include "core/records/json/json_reader.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowStatus;
using records::json::JsonValue;
using test_util::pending_op;
using test_util::task_with;

class TaskStoreTest : public test_util::WorkflowFixture {};

TEST_F(TaskStoreTest, SavesReadsAndOverwritesInPlaceKeepingEvents) {
  auto task = task_with("t1", WikiWorkflowStatus::Planning, {pending_op("op", "manual", JsonValue::object())});
  task.source_page = "pages/a.md";
  task.instructions = "be brief";
  task.auto_apply = true;
  store(task);
  ASSERT_TRUE(add_task_event(wiki(), "t1", WikiWorkflowStatus::Planning, "created", std::nullopt));
  // The two events differ in details: the first has none and this one holds a JSON string, so the
  // reads below can tell absent details from present ones.
  ASSERT_TRUE(add_task_event(wiki(), "t1", WikiWorkflowStatus::Planning, "second", JsonValue("x")));

  auto read = get_task(wiki(), "t1");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, task);

  // Storing under an id that already exists has to update that row, and the two events logged
  // before it must survive the overwrite.
  task.status = WikiWorkflowStatus::Completed;
  task.report.applied = 3;
  task.error = "kept";
  task.updated_at = 200;
  store(task);
  EXPECT_EQ(*get_task(wiki(), "t1"), task);
  EXPECT_EQ(event_lines("t1"), (std::vector<std::string>{"planning created", "planning second"}));
  auto events = list_task_events(wiki(), "t1");
  ASSERT_TRUE(events);
  EXPECT_FALSE((*events)[0].details);
  EXPECT_EQ((*events)[1].details, JsonValue("x"));
  // Event ids grow in the order of insertion, which gives the log a stable order even when events
  // share a timestamp.
  EXPECT_LT((*events)[0].id, (*events)[1].id);
}

TEST_F(TaskStoreTest, StoresCompactJsonWithSortedPayloads) {
  // The keys are set as "to", then "from", but the stored text must have "from" first. Sorted keys
  // make equal payloads serialize to equal bytes.
  JsonValue payload = JsonValue::object();
  payload.set("to", "b");
  payload.set("from", "a");
  store(task_with("t1", WikiWorkflowStatus::Planning, {pending_op("op", "rewrite-ref", payload)}));
  // The whole row is compared as text, so the order of columns and of JSON keys and the explicit
  // nulls are all pinned. The 0 before the plan is auto_apply, and the last two values are
  // created_at and updated_at.
  EXPECT_EQ(row_text("t1"),
            "t1|maintenance|planning|Task t1|<null>|<null>|<null>|0|"
            R"({"summary":"summary","operations":[{"id":"op","action":"rewrite-ref","title":"op",)"
            R"("description":"about op","payload":{"from":"a","to":"b"},"requires_confirmation":false,)"
            R"("status":"pending","result":null,"error":null}],"warnings":[]}|)"
            R"({"applied":0,"skipped":0,"failed":0,"pages_changed":[],"health_after":null,"messages":[]}|)"
            "<null>|100|100|");
  ASSERT_TRUE(add_task_event(wiki(), "t1", WikiWorkflowStatus::Planning, "m", payload));
  // Event details are read with plain SQL because list_task_events would parse them and hide how
  // the text was stored.
  auto conn = wiki().pool().checkout();
  ASSERT_TRUE(conn);
  auto stmt = (*conn)->prepare("SELECT details_json FROM wiki_workflow_events");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step(), true);
  EXPECT_EQ(stmt->column_text(0), R"({"from":"a","to":"b"})");
}

TEST_F(TaskStoreTest, UnknownIdsAndEventsForMissingTasks) {
  auto missing = get_task(wiki(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "other: wiki workflow task not found: nope");
  EXPECT_EQ(missing.error().reason, base::WikiError::Reason::TaskNotFound);
  // An unknown task has an empty event log, which is not an error. Adding an event to it is one,
  // and it surfaces as an Sql error rather than as TaskNotFound.
  auto events = list_task_events(wiki(), "nope");
  ASSERT_TRUE(events);
  EXPECT_TRUE(events->empty());
  auto event = add_task_event(wiki(), "nope", WikiWorkflowStatus::Planning, "m", std::nullopt);
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().kind, base::WikiError::Kind::Sql);
}

TEST_F(TaskStoreTest, ListClampsLimitAndOrdersByUpdateThenCreation) {
  // 205 rows are more than the cap of 200. Tasks t0 to t2 share the newest update time and the
  // others share an older one, so created_at has to break the ties.
  for (int i = 0; i < 205; ++i) {
    auto task = task_with("t" + std::to_string(i), WikiWorkflowStatus::Planning);
    task.updated_at = i < 3 ? 500 : 10;
    task.created_at = i;
    store(task);
  }
  // Pairs of requested limit and rows returned: 0 is raised to 1, 1000 is cut to 200, and values
  // between pass through.
  const std::pair<uint32_t, size_t> limits[] = {{0, 1}, {1, 1}, {50, 50}, {200, 200}, {1000, 200}};
  for (const auto& [limit, expected] : limits) {
    auto tasks = list_tasks(wiki(), limit);
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->size(), expected) << limit;
  }
  auto top = list_tasks(wiki(), 4);
  ASSERT_TRUE(top);
  // Both keys sort newest first: the three tasks updated at 500 come as t2, t1, t0, then t204
  // leads those updated at 10 because it was created last.
  EXPECT_EQ(index::test_util::ids_of(*top), (std::vector<std::string>{"t2", "t1", "t0", "t204"}));
}

TEST_F(TaskStoreTest, ListingsAreLenientAndSkipUnreadableRows) {
  store(task_with("good", WikiWorkflowStatus::Planning));
  // Each value here is stored readably but means nothing to the parsers: the kind and status are
  // capitalized, the operation lacks fields and the report is not JSON. Such a row is still
  // listed, with fallbacks in place of the bad values.
  exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, auto_apply, plan_json, report_json, created_at, "
      "updated_at) VALUES ('odd', 'Ingest', 'Applying', 'T', 0, '{\"operations\":[{\"id\":\"x\"}]}', 'nope', 1, 5)");
  // A creation time that is text cannot be read as an integer, so this row is dropped from the
  // listing. With updated_at 9 it would otherwise stand between good (100) and odd (5).
  exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, auto_apply, plan_json, report_json, created_at, "
      "updated_at) VALUES ('broken', 'ingest', 'planning', 'T', 0, '{}', '{}', 'not a time', 9)");
  auto tasks = list_tasks(wiki(), 10);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(index::test_util::ids_of(*tasks), (std::vector<std::string>{"good", "odd"}));
  const auto& odd = (*tasks)[1];
  EXPECT_EQ(odd.kind, records::WikiWorkflowKind::Maintenance);
  EXPECT_EQ(odd.status, WikiWorkflowStatus::Failed);
  EXPECT_EQ(odd.plan, records::WikiWorkflowPlan{});
  EXPECT_EQ(odd.report, records::WikiWorkflowReport{});
  EXPECT_TRUE(get_task(wiki(), "odd"));

  // Event a keeps its place but loses its unparsable details, b is skipped for its text timestamp,
  // and c stays with its unknown status read as Failed. That leaves two events out of three.
  exec(
      "INSERT INTO wiki_workflow_events (task_id, status, message, details_json, created_at) "
      "VALUES ('good', 'planning', 'a', 'not json', 1), ('good', 'planning', 'b', NULL, 'late'), "
      "('good', 'Nope', 'c', '[1]', 2)");
  auto events = list_task_events(wiki(), "good");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_FALSE((*events)[0].details);
  EXPECT_EQ((*events)[1].status, WikiWorkflowStatus::Failed);
  EXPECT_EQ((*events)[1].details, *records::json::parse_json("[1]"));
}

// The lenient readers replace an unreadable plan or report with an empty one. A change that
// started from such a task and saved it would overwrite the stored text, so get_task_for_change
// fails instead and names the column at fault.
TEST_F(TaskStoreTest, ChangesRefuseTasksWhoseStoredPlanOrReportDoesNotRead) {
  store(task_with("good", WikiWorkflowStatus::Planning));
  // The casted blob puts bytes that are not valid UTF-8 into a text column, which an ordinary
  // string literal could not express here.
  exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, auto_apply, plan_json, report_json, created_at, "
      "updated_at) VALUES ('bad-plan', 'ingest', 'planning', 'T', 0, '{\"operations\":[{}]}', '{}', 1, 1), "
      "('bad-report', 'ingest', 'planning', 'T', 0, '{}', '{\"applied\":\"x\"}', 1, 1), "
      "('not-utf8', 'ingest', 'planning', 'T', 0, CAST(X'7B2273756D6D617279223A22FF227D' AS TEXT), '{}', 1, 1)");
  EXPECT_TRUE(get_task_for_change(wiki(), "good"));
  // Columns count from 1: in {"operations":[{}]} the inner object closes at column 17, where the
  // absent id is noticed. In the report, column 14 is the closing quote of "x".
  EXPECT_EQ(get_task_for_change(wiki(), "bad-plan").error().message(),
            "other: stored plan of workflow task bad-plan cannot be read: missing field `id` at line 1 column 17");
  EXPECT_EQ(get_task_for_change(wiki(), "bad-report").error().message(),
            "other: stored report of workflow task bad-report cannot be read: invalid type: string \"x\", expected "
            "usize at line 1 column 14");
  // Mended: a plan that is not UTF-8 made the whole task read as "not found".
  EXPECT_EQ(get_task_for_change(wiki(), "not-utf8").error().message(),
            "other: stored plan of workflow task not-utf8 cannot be read: not valid UTF-8");
  EXPECT_EQ(get_task_for_change(wiki(), "none").error().message(), "other: wiki workflow task not found: none");
  // The same three rows remain viewable through get_task, with no operations.
  for (const char* id : {"bad-plan", "bad-report", "not-utf8"}) {
    auto shown = get_task(wiki(), id);
    ASSERT_TRUE(shown) << id;
    EXPECT_TRUE(shown->plan.operations.empty()) << id;
  }
}

TEST_F(TaskStoreTest, SaveStatusKeepsEveryOtherColumnAsStored) {
  // The plan is not valid JSON and the report has a space inside its braces. Parsing and rewriting
  // either one would alter its bytes, so an unchanged row shows that the columns were left alone.
  exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, auto_apply, plan_json, report_json, created_at, "
      "updated_at) VALUES ('t', 'ingest', 'applying', 'T', 0, CAST(X'7BFF' AS TEXT), '{ }', 1, 1)");
  const std::string before = row_text("t");
  ASSERT_TRUE(save_task_status(wiki(), "t", WikiWorkflowStatus::Cancelled, 42));
  std::string expected = before;
  expected.replace(expected.find("|applying|"), 10, "|cancelled|");
  // Searching from the end finds the last "|1|", which is updated_at. A forward search would hit
  // created_at, which holds 1 as well.
  expected.replace(expected.rfind("|1|"), 3, "|42|");
  EXPECT_EQ(row_text("t"), expected);
  // A status saved for a missing task succeeds without doing anything, so callers that need the
  // task to exist must check that separately.
  EXPECT_TRUE(save_task_status(wiki(), "none", WikiWorkflowStatus::Cancelled, 42));
}

TEST_F(TaskStoreTest, SavePlanReplacesOnlyPlanStatusFlagAndTime) {
  auto task = task_with("t1", WikiWorkflowStatus::Planning, {pending_op("old", "manual", JsonValue::object())});
  task.report.applied = 2;
  task.error = "kept";
  task.instructions = "kept too";
  store(task);
  ASSERT_TRUE(add_task_event(wiki(), "t1", WikiWorkflowStatus::Planning, "created", std::nullopt));
  records::WikiWorkflowPlan plan;
  plan.summary = "model plan";
  plan.operations = {pending_op("new", "write-block", JsonValue::object())};
  // save_task_plan takes no time argument, unlike save_task_status. It reads the wiki's clock, and
  // this value must reappear as updated_at.
  set_time(1'700'000'000);
  ASSERT_TRUE(save_task_plan(wiki(), "t1", plan, WikiWorkflowStatus::AwaitingConfirmation, true));
  auto read = get_task(wiki(), "t1");
  ASSERT_TRUE(read);
  // Starting from the original task means that the report, error, instructions and creation time
  // are all checked as unchanged, along with the four fields set below.
  auto expected = task;
  expected.plan = plan;
  expected.status = WikiWorkflowStatus::AwaitingConfirmation;
  expected.auto_apply = true;
  expected.updated_at = 1'700'000'000;
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(event_lines("t1"), std::vector<std::string>{"planning created"});
  // No row: no failure, nothing stored.
  EXPECT_TRUE(save_task_plan(wiki(), "none", plan, WikiWorkflowStatus::AwaitingConfirmation, false));
  EXPECT_EQ(row_text("none"), "");
}

// Only a missing row is "not found": a row that does not read and a
// statement that fails are reported as what they are.
TEST_F(TaskStoreTest, AFailedReadIsReportedAsItself) {
  store(task_with("good", WikiWorkflowStatus::Planning));
  exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, auto_apply, plan_json, report_json, created_at, "
      "updated_at) VALUES ('broken', 'ingest', 'planning', 'T', 0, '{}', '{}', 'not a time', 9)");
  for (const auto& read : {get_task(wiki(), "broken"), get_task_for_change(wiki(), "broken")}) {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, base::WikiError::Kind::Sql);
    EXPECT_EQ(read.error().message(), "sqlite error: Invalid column type Text at index: 11, name: created_at");
  }
  // require_task succeeds on the row that both readers reject, so it confirms that a task exists
  // but not that it can be read.
  EXPECT_TRUE(require_task(wiki(), "broken"));

  // The good row still exists under the new table name, so answering "not found" would be false.
  // The statements themselves must fail and say why.
  exec("ALTER TABLE wiki_workflow_tasks RENAME TO tasks_elsewhere");
  // Mapping the values away gives the three calls one result type, so that a single loop can check
  // them.
  const base::WikiResult<void> reads[] = {get_task(wiki(), "good").map([](auto&&) {}),
                                          get_task_for_change(wiki(), "good").map([](auto&&) {}),
                                          require_task(wiki(), "good")};
  for (const auto& read : reads) {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "sqlite error: no such table: wiki_workflow_tasks");
  }
}

// The writes of one step are stored together or not at all: a failure met
// half-way (here a trigger refusing an event) leaves nothing of the step.
TEST_F(TaskStoreTest, AStepIsStoredWholeOrNotAtAll) {
  auto task = task_with("t1", WikiWorkflowStatus::Planning, {pending_op("op", "manual", JsonValue::object())});
  // RAISE(ABORT) undoes just the statement that fired it and keeps earlier writes of the same
  // transaction. The missing task row below is therefore the work of in_one_step's rollback.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON wiki_workflow_events WHEN NEW.message = 'refused' "
      "BEGIN SELECT RAISE(ABORT, 'events refused'); END");
  auto step = in_one_step(wiki(), [&](sqlite::Connection& conn) -> base::WikiResult<void> {
    // Both calls take the step's connection, which puts their writes in the transaction that is
    // rolled back.
    if (auto saved = save_task(conn, task); !saved) return saved;
    return add_task_event(conn, "t1", WikiWorkflowStatus::Planning, "refused", std::nullopt, 1);
  });
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().message(), "sqlite error: events refused");
  EXPECT_EQ(row_text("t1"), "");

  // Task creation: the row and its creation event, then the plan and its event.
  records::WikiWorkflowTask fields = task_with("t2", WikiWorkflowStatus::Planning);
  const PlanBuilder build = [&](const records::WikiWorkflowTask&) -> base::WikiResult<records::WikiWorkflowPlan> {
    return task.plan;
  };
  // The creation event is refused here, so the first step fails and takes the new task row with
  // it.
  auto created = create_task(wiki(), fields, NewTaskEvents{"refused", std::nullopt, "plan ready"}, build);
  ASSERT_FALSE(created);
  EXPECT_EQ(row_text("t2"), "");
  // The id t2 is free again because the first attempt left nothing. This time creation commits and
  // the plan step fails, so the task stays in Planning with an empty plan and its creation event.
  created = create_task(wiki(), fields, NewTaskEvents{"created", std::nullopt, "refused"}, build);
  ASSERT_FALSE(created);
  auto stored = get_task(wiki(), "t2");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, WikiWorkflowStatus::Planning);
  EXPECT_EQ(stored->plan, records::WikiWorkflowPlan{});
  EXPECT_EQ(event_lines("t2"), std::vector<std::string>{"planning created"});
}

TEST_F(TaskStoreTest, StarvedPoolFailsWithPool) {
  // The pool of this index cannot hand out a connection. That must come back as a Pool error,
  // distinct from a failed SQL statement.
  index::test_util::StarvedIndex starved;
  EXPECT_EQ(get_task(starved.wiki(), "t").error().kind, base::WikiError::Kind::Pool);
  EXPECT_EQ(list_tasks(starved.wiki(), 5).error().kind, base::WikiError::Kind::Pool);
  EXPECT_EQ(save_task(starved.wiki(), task_with("t", WikiWorkflowStatus::Planning)).error().kind,
            base::WikiError::Kind::Pool);
}

TEST(TaskStoreValues, ManualOperationAndStatusNames) {
  auto op = manual_operation("id", "Title", "Do it");
  EXPECT_EQ(op.action, "manual");
  EXPECT_EQ(op.payload, JsonValue::object());
  EXPECT_FALSE(op.requires_confirmation);
  // A manual operation starts out as Skipped, not pending.
  EXPECT_EQ(op.status, records::WikiWorkflowStepStatus::Skipped);
  EXPECT_FALSE(op.result);
  EXPECT_FALSE(op.error);
  EXPECT_EQ(parse_workflow_status("awaiting_confirmation"), WikiWorkflowStatus::AwaitingConfirmation);
  // Status names match exactly, without case folding or trimming. This is why the row stored as
  // 'Applying' in the listing test reads as Failed.
  EXPECT_EQ(parse_workflow_status("Applying"), std::nullopt);
  EXPECT_EQ(parse_workflow_status("applying "), std::nullopt);
}

TEST(TaskStoreValues, TaskIdsAreFreshVersion4Uuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto id = new_task_id(kMaintenanceTaskPrefix);
    ASSERT_TRUE(id);
    // FullMatch covers the whole id. The fixed 4 is the UUID version digit, and the [89ab] class
    // is the variant, whose top two bits are 10.
    EXPECT_TRUE(
        RE2::FullMatch(*id, "wiki-maintenance-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
        << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace core::index::workflow
