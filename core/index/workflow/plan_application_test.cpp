/*
 * Runs stored tasks through apply_task against a real index and compares what is returned with
 * what the store holds afterwards. The fixture adds small actions to the default ones and notes
 * which operations they ran, so a test can tell work done from work skipped. Several tests apply
 * the same task twice, since much of the behaviour lies in what a second run finds stored. Others
 * add an action of their own that looks at the store, applies the task again or breaks a table in
 * the middle of a run.
 */
#include "core/index/workflow/plan_application.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/workflow/task_lock.h"
#include "core/index/workflow/task_store.h"
#include "core/index/workflow/workflow_test_util.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowOperation;
using records::WikiWorkflowStatus;
using records::WikiWorkflowStepStatus;
using records::WikiWorkflowTask;
using records::json::JsonValue;
using test_util::pending_op;
using test_util::task_with;

// Serves as payload and as expected result alike, because the succeeding actions hand the
// payload's page back as their result.
JsonValue page_result(const std::string& page) {
  JsonValue result = JsonValue::object();
  result.set("page", page);
  return result;
}

// runs_ lists the ids in the order the fixture's actions ran, over all applies of a test; a test
// that looks at one apply alone clears it first.
class PlanApplicationTest : public test_util::WorkflowFixture {
 protected:
  PlanApplicationTest() {
    // "ok" and "write": succeed with {"page": payload.page}; "boom": fails.
    // Every run is counted.
    auto succeed = [this](const WikiIndex&, const WikiWorkflowOperation& op,
                          const OperationJournal&) -> base::WikiResult<JsonValue> {
      runs_.push_back(op.id);
      // The payload must hold "page" as text: the pointer is used without a check, so an operation
      // given to "ok" or "write" needs page_payload().
      return page_result(op.payload.find("page")->as_string());
    };
    // Starts from the real table, so "manual" and "fix-duplicate-anchor" run their real code and
    // leave no trace in runs_.
    actions_ = default_plan_actions();
    actions_["ok"] = {succeed};
    actions_["write"] = {succeed};
    actions_["boom"] = {[this](const WikiIndex&, const WikiWorkflowOperation& op,
                               const OperationJournal&) -> base::WikiResult<JsonValue> {
      runs_.push_back(op.id);
      return base::fail(base::WikiError::page_not_found("pages/x.md"));
    }};
    // A pointer to the member and not a copy, so actions that a test adds later are seen by
    // apply().
    options_.actions = &actions_;
  }

  base::WikiResult<WikiWorkflowTask> apply(std::string_view id) { return apply_task(wiki(), id, options_); }

  static JsonValue page_payload(const std::string& page) { return page_result(page); }

  PlanActions actions_;
  ApplyOptions options_;
  std::vector<std::string> runs_;
};

// The plan still holds a pending operation that would succeed, so it is the status that stops the
// run and not a lack of work.
TEST_F(PlanApplicationTest, CompletedAndCancelledTasksAreLeftAsTheyAre) {
  for (WikiWorkflowStatus status : {WikiWorkflowStatus::Completed, WikiWorkflowStatus::Cancelled}) {
    auto task = task_with("t", status, {pending_op("a", "ok", page_payload("pages/a.md"))});
    store(task);
    // The row's text is compared as a whole, so even a save that changed nothing but the time
    // would show.
    const std::string before = row_text("t");
    auto applied = apply("t");
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, task);
    EXPECT_EQ(row_text("t"), before);
    EXPECT_TRUE(event_lines("t").empty());
    EXPECT_TRUE(runs_.empty());
  }
}

// With no operations the failed count stays 0, which settles the task as completed; the three
// status moves and the health report happen all the same.
TEST_F(PlanApplicationTest, EmptyPlanCompletesWithAFreshHealthReport) {
  store(task_with("t", WikiWorkflowStatus::AwaitingConfirmation));
  set_time(1'700'000'000);
  auto task = apply("t");
  ASSERT_TRUE(task) << task.error().message();
  EXPECT_EQ(task->status, WikiWorkflowStatus::Completed);
  EXPECT_TRUE(task->report.health_after);
  EXPECT_TRUE(task->report.pages_changed.empty());
  EXPECT_EQ(task->updated_at, 1'700'000'000);
  EXPECT_EQ(*get_task(wiki(), "t"), *task);
  EXPECT_EQ(event_lines("t"),
            (std::vector<std::string>{"applying Workflow apply started", "verifying Workflow verification started",
                                      "completed Workflow completed"}));
  auto events = list_task_events(wiki(), "t");
  // The closing event carries the same report that the task ends with, health report included.
  EXPECT_EQ(events->back().details, records::json::to_json_value(task->report));
}

// Six operations cover each way to end: a and d are applied, b fails in its action, c fails for
// want of an action, m is skipped by the run and "born" was skipped before it. This gives 2
// applied, 2 failed and 2 skipped.
TEST_F(PlanApplicationTest, OutcomesEventsAndTheAccumulatedReport) {
  auto confirm = pending_op("a", "ok", page_payload("pages/a.md"), "Write A");
  // Applying does not look at this flag: the operation runs like the others.
  confirm.requires_confirmation = true;
  auto task = task_with("t", WikiWorkflowStatus::AwaitingConfirmation,
                        {confirm, pending_op("b", "boom", JsonValue::object(), "Break B"),
                         pending_op("c", "delete-page", JsonValue::object(), "Delete C"),
                         pending_op("m", "manual", JsonValue::object(), "Think M"),
                         manual_operation("born", "Born skipped", "by a person"),
                         pending_op("d", "ok", page_payload("pages/a.md"), "Write A again")});
  store(task);
  auto applied = apply("t");
  ASSERT_TRUE(applied) << applied.error().message();
  // Operation c is missing because no action was found for it, m because the default action ran
  // it, and "born" because it was not pending.
  EXPECT_EQ(runs_, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(applied->status, WikiWorkflowStatus::Partial);
  const auto& ops = applied->plan.operations;
  EXPECT_EQ(ops[0].status, WikiWorkflowStepStatus::Applied);
  EXPECT_EQ(ops[0].result, page_result("pages/a.md"));
  EXPECT_EQ(ops[1].status, WikiWorkflowStepStatus::Failed);
  // The stored error is the display text, which begins with the kind of the error; hence "other: "
  // in the next one.
  EXPECT_EQ(ops[1].error, "page not found: pages/x.md");
  EXPECT_EQ(ops[2].error, "other: unsupported workflow operation: delete-page");
  EXPECT_EQ(ops[3].status, WikiWorkflowStepStatus::Skipped);
  EXPECT_EQ(ops[3].result, *records::json::parse_json(R"({"manual":true,"message":"about m"})"));
  // Left untouched and without an event of its own, yet it counts in the skipped number below.
  EXPECT_EQ(ops[4], manual_operation("born", "Born skipped", "by a person"));
  EXPECT_EQ(applied->report.applied, 2u);
  EXPECT_EQ(applied->report.failed, 2u);
  EXPECT_EQ(applied->report.skipped, 2u);
  EXPECT_EQ(applied->report.messages,
            (std::vector<std::string>{"Break B: page not found: pages/x.md",
                                      "Delete C: other: unsupported workflow operation: delete-page"}));
  // Both a and d name this page, but it is listed once.
  EXPECT_EQ(applied->report.pages_changed, std::vector<std::string>{"pages/a.md"});
  EXPECT_EQ(*get_task(wiki(), "t"), *applied);
  EXPECT_EQ(event_lines("t"), (std::vector<std::string>{
                                  "applying Workflow apply started", "applying Applied: Write A",
                                  "applying Failed: Break B", "applying Failed: Delete C",
                                  "applying Recorded manual recommendation: Think M", "applying Applied: Write A again",
                                  "verifying Workflow verification started", "partial Workflow completed"}));
  auto events = list_task_events(wiki(), "t");
  // Index 2 is the failure of b, after the start event at 0 and the outcome of a at 1.
  EXPECT_EQ((*events)[2].details, *records::json::parse_json(R"({"error":"page not found: pages/x.md"})"));

  // A second run executes nothing, keeps the counts and messages, empties
  // the changed pages and stays partial: failed accumulates over runs.
  runs_.clear();
  auto again = apply("t");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(again->status, WikiWorkflowStatus::Partial);
  EXPECT_EQ(again->report.applied, 2u);
  EXPECT_EQ(again->report.failed, 2u);
  EXPECT_EQ(again->report.messages, applied->report.messages);
  EXPECT_TRUE(again->report.pages_changed.empty());
  EXPECT_TRUE(again->report.health_after);
}

// The number 7 as anchor and a payload that is a bare text both count as a missing anchor. A
// proper anchor that stands in no page gets past that check and fails with a different message.
TEST_F(PlanApplicationTest, PayloadMembersMustBeTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"anchor":7})", "other: fix-duplicate-anchor operation missing anchor"},
      {R"("b-Xy12Zq34")", "other: fix-duplicate-anchor operation missing anchor"},
      {R"({"anchor":"b-Xy12Zq34"})", "other: duplicate anchor not found: b-Xy12Zq34"},
  };
  // All three operations share the id "fix", so their outcomes can be told apart only by their
  // position in the plan.
  std::vector<WikiWorkflowOperation> ops;
  for (const auto& [payload, message] : cases) {
    ops.push_back(pending_op("fix", "fix-duplicate-anchor", *records::json::parse_json(payload)));
  }
  store(task_with("t", WikiWorkflowStatus::AwaitingConfirmation, ops));
  auto applied = apply("t");
  // The apply itself succeeds although each operation failed: such errors go into the plan and are
  // not returned.
  ASSERT_TRUE(applied) << applied.error().message();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(applied->plan.operations[i].error, cases[i].second);
}

// The operation is applied and the move to verifying saved before the health report fails, so the
// second run has only the verification left to do.
TEST_F(PlanApplicationTest, HealthFailureLeavesTaskVerifyingAndALaterRunFinishes) {
  store(task_with("t", WikiWorkflowStatus::AwaitingConfirmation, {pending_op("a", "ok", page_payload("pages/a.md"))}));
  write("pages/bad.md", "\xff\xfe not text\n");  // the anchor scan of the health report fails on it
  auto failed = apply("t");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, base::WikiError::Kind::Io);
  auto stored = get_task(wiki(), "t");
  EXPECT_EQ(stored->status, WikiWorkflowStatus::Verifying);
  EXPECT_EQ(stored->plan.operations[0].status, WikiWorkflowStepStatus::Applied);
  // The count was saved with the move to verifying, ahead of the health report.
  EXPECT_EQ(stored->report.applied, 1u);

  std::filesystem::remove(root() / "pages/bad.md");
  auto finished = apply("t");
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_EQ(finished->status, WikiWorkflowStatus::Completed);
  // One entry over both applies: the second run did not execute the operation again.
  EXPECT_EQ(runs_.size(), 1u);
  const auto events = event_lines("t");
  // These last three events are the whole second run, with no outcome between start and
  // verification.
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{"applying Workflow apply started", "verifying Workflow verification started",
                                      "completed Workflow completed"}));
}

// Without the task lock two processes applying one task would both run its
// pending operations (and write blocks twice).
TEST_F(PlanApplicationTest, ASecondApplyOfTheSameTaskIsRefusedAtOnce) {
  // Stays empty if the nested action never ran, which keeps that case apart from a refused apply.
  std::optional<base::WikiResult<WikiWorkflowTask>> inner;
  actions_["nested"] = {
      [&](const WikiIndex& wiki, const WikiWorkflowOperation&, const OperationJournal&) -> base::WikiResult<JsonValue> {
        runs_.push_back("nested");
        // Called while the outer run holds the lock, so the lock has to refuse a second run from
        // the same process too. Without it the inner run would find this operation still pending
        // and call itself again.
        inner = apply_task(wiki, "t", options_);
        // An empty object is not a manual result, so the operation counts as applied, which makes
        // 2 with the one after it.
        return JsonValue::object();
      }};
  store(task_with(
      "t", WikiWorkflowStatus::AwaitingConfirmation,
      {pending_op("n", "nested", JsonValue::object()), pending_op("a", "write", page_payload("pages/a.md"))}));
  auto outer = apply("t");
  ASSERT_TRUE(outer) << outer.error().message();
  ASSERT_TRUE(inner);
  ASSERT_FALSE(*inner);
  EXPECT_EQ(inner->error().message(),
            "other: workflow task t is being applied elsewhere; try again when that run has finished");
  EXPECT_EQ(inner->error().reason, base::WikiError::Reason::TaskBusy);
  EXPECT_EQ(runs_, (std::vector<std::string>{"nested", "a"}));
  EXPECT_EQ(outer->status, WikiWorkflowStatus::Completed);
  EXPECT_EQ(outer->report.applied, 2u);
  // The lock goes with the run.
  EXPECT_TRUE(apply("t"));
}

// A task whose stored plan does not read would otherwise be applied as an
// empty plan and saved back as completed, losing the plan.
TEST_F(PlanApplicationTest, UnreadableStoredPlanIsRefusedAndTheRowStaysAsItWas) {
  // Written with plain SQL to get an operation without a title into the row. Column 39 in the
  // message is the brace that closes this operation, where the reader finds the field missing.
  exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, auto_apply, plan_json, report_json, created_at, "
      "updated_at) VALUES ('t', 'maintenance', 'awaiting_confirmation', 'T', 0, "
      "'{\"operations\":[{\"id\":\"a\",\"action\":\"ok\"}]}', '{}', 1, 1)");
  const std::string before = row_text("t");
  auto applied = apply("t");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(),
            "other: stored plan of workflow task t cannot be read: missing field `title` at line 1 column 39");
  // The refusal comes from reading the task, before the first status move, so there is neither a
  // save nor a start event.
  EXPECT_EQ(row_text("t"), before);
  EXPECT_TRUE(event_lines("t").empty());
}

// The run stops when an event cannot be written. The outcome and its event
// are one step, so neither is stored; the next run runs the operation again,
// and the operation knows its write from what it kept before writing.
TEST_F(PlanApplicationTest, FailedEventStopsTheRunAndTheNextRunKnowsTheWrite) {
  actions_["write-then-break"] = {[this](const WikiIndex&, const WikiWorkflowOperation& op,
                                         const OperationJournal& journal) -> base::WikiResult<JsonValue> {
    if (journal.earlier) return *journal.earlier;  // written already
    runs_.push_back(op.id);
    // Kept before the table goes away, so the next run gets it as journal.earlier and returns it
    // without adding to runs_.
    if (auto kept = journal.keep(page_result("pages/a.md")); !kept) return base::fail(kept.error());
    // The start event is logged by now; the next event is the one for this operation's outcome,
    // and writing it fails.
    exec("ALTER TABLE wiki_workflow_events RENAME TO gone");
    return page_result("pages/a.md");
  }};
  store(task_with(
      "t", WikiWorkflowStatus::AwaitingConfirmation,
      {pending_op("w", "write-then-break", JsonValue::object()), pending_op("a", "ok", page_payload("pages/b.md"))}));
  auto applied = apply("t");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().kind, base::WikiError::Kind::Sql);
  auto stored = get_task(wiki(), "t");
  ASSERT_TRUE(stored);
  // The move to applying was a step of its own and stays; only the outcome's step was undone.
  EXPECT_EQ(stored->status, WikiWorkflowStatus::Applying);
  EXPECT_EQ(stored->plan.operations[0].status, WikiWorkflowStepStatus::Pending);
  // The run had counted this operation in memory, but that report was never saved.
  EXPECT_EQ(stored->report.applied, 0u);

  exec("ALTER TABLE gone RENAME TO wiki_workflow_events");
  auto resumed = apply("t");
  ASSERT_TRUE(resumed) << resumed.error().message();
  // "w" appears once although its action was called in both runs: the second call returned the
  // kept result early.
  EXPECT_EQ(runs_, (std::vector<std::string>{"w", "a"}));
  EXPECT_EQ(resumed->status, WikiWorkflowStatus::Completed);
  EXPECT_EQ(resumed->plan.operations[0].result, page_result("pages/a.md"));
  EXPECT_EQ(resumed->report.applied, 2u);
}

// The task is looked up before the lock is taken, so not even the directory for the locks appears.
TEST_F(PlanApplicationTest, UnknownTaskFailsWithoutALockFile) {
  auto applied = apply("nope");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), "other: wiki workflow task not found: nope");
  EXPECT_FALSE(std::filesystem::exists(root() / ".index" / kTaskLockDirName));
}

// What a crash would find stored while each operation runs: every earlier
// operation, in small and large plans alike.
TEST_F(PlanApplicationTest, OutcomesAreStoredBeforeTheRunGoesOn) {
  std::vector<size_t> stored_before;  // per run: how many operations were stored as done
  actions_["probe"] = {[&](const WikiIndex& wiki, const WikiWorkflowOperation& op,
                           const OperationJournal&) -> base::WikiResult<JsonValue> {
    // Reads the store and not the run's own memory, so it sees what a new process would see at
    // this moment.
    auto task = get_task(wiki, "t");
    size_t done = 0;
    // The comparison adds 1 for each operation that is no longer pending.
    for (const auto& stored : task->plan.operations) done += stored.status != WikiWorkflowStepStatus::Pending;
    stored_before.push_back(done);
    return page_result(op.id);
  }};
  for (const size_t size : {10, 300}) {
    std::vector<WikiWorkflowOperation> ops;
    for (size_t i = 0; i < size; ++i) ops.push_back(pending_op("op" + std::to_string(i), "probe", JsonValue::object()));
    // Puts the task back to all pending under the same id, so the larger round does not start from
    // the completed task of the smaller one.
    store(task_with("t", WikiWorkflowStatus::AwaitingConfirmation, ops));
    stored_before.clear();
    auto applied = apply("t");
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->report.applied, size);
    ASSERT_EQ(stored_before.size(), size);
    // The operation at position i must find exactly i outcomes: the first finds 0 and the last of
    // 300 finds 299. A run that stored outcomes in batches would fall behind here.
    for (size_t i = 0; i < size; ++i) EXPECT_EQ(stored_before[i], i) << i;
  }
}

}  // namespace
}  // namespace core::index::workflow
