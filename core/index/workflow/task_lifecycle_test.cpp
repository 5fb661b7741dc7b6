/*
 * Runs apply, cancel and resume on stored tasks and compares the returned task, the stored row and
 * the logged events, since a call may get one right and another wrong. A table covers the outcome
 * by starting status; the other tests cover interrupted runs, refusals, plans that do not read and
 * a cancel that arrives in the middle of a run. Nearly all go through the fixture's call helper or
 * the functions themselves on one thread; the last starts a second thread to cancel.
 */
#include "core/index/workflow/task_lifecycle.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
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
using S = WikiWorkflowStatus;

// Names the function under test as a value, so tables and loops can pick it.
enum class Call { Apply, Cancel, Resume };

class TaskLifecycleTest : public test_util::WorkflowFixture {
 protected:
  base::WikiResult<WikiWorkflowTask> call(Call what, std::string_view id) {
    switch (what) {
      case Call::Apply:
        return apply_task(wiki(), id);
      case Call::Cancel:
        return cancel_task(wiki(), id);
      case Call::Resume:
        return resume_task(wiki(), id);
    }
    // Each enumerator returns above; this gives the function a result on the path the compiler
    // cannot rule out.
    return base::fail(base::WikiError::other("unreachable"));
  }
};

// The events of a run in order, each written as status, space, message. No line for an operation
// is among them: the step from manual_operation is counted as skipped without an event, unlike the
// pending manual step in the next test.
const std::vector<std::string> kApplyEvents = {
    "applying Workflow apply started", "verifying Workflow verification started", "completed Workflow completed"};

TEST_F(TaskLifecycleTest, StatusByOperation) {
  struct Row {
    S from;
    Call call;
    S to;
    std::vector<std::string> events;  // empty: the task is returned unchanged
  };
  const std::vector<std::string> cancelled = {"cancelled Workflow cancelled"};
  std::vector<std::string> resumed_after_failure = {"applying Workflow resumed after failure"};
  // Gives four lines: the move back to applying, then the three of an ordinary run.
  resumed_after_failure.insert(resumed_after_failure.end(), kApplyEvents.begin(), kApplyEvents.end());
  // Cancel and Resume are each tried from ten statuses. Partial and Failed show how they differ:
  // cancel leaves both alone, resume runs both. From Failed, Apply logs three events and Resume
  // four, as only Resume first stores the move to applying.
  const Row rows[] = {
      {S::Importing, Call::Apply, S::Completed, kApplyEvents},
      {S::Planning, Call::Apply, S::Completed, kApplyEvents},
      {S::AwaitingConfirmation, Call::Apply, S::Completed, kApplyEvents},
      {S::Partial, Call::Apply, S::Completed, kApplyEvents},
      {S::Failed, Call::Apply, S::Completed, kApplyEvents},
      {S::Completed, Call::Apply, S::Completed, {}},
      {S::Cancelled, Call::Apply, S::Cancelled, {}},

      {S::Importing, Call::Cancel, S::Cancelled, cancelled},
      {S::Analyzing, Call::Cancel, S::Cancelled, cancelled},
      {S::Planning, Call::Cancel, S::Cancelled, cancelled},
      {S::AwaitingConfirmation, Call::Cancel, S::Cancelled, cancelled},
      {S::Applying, Call::Cancel, S::Cancelled, cancelled},
      {S::Verifying, Call::Cancel, S::Cancelled, cancelled},
      {S::Completed, Call::Cancel, S::Completed, {}},
      {S::Partial, Call::Cancel, S::Partial, {}},
      {S::Failed, Call::Cancel, S::Failed, {}},
      {S::Cancelled, Call::Cancel, S::Cancelled, {}},

      {S::Importing, Call::Resume, S::Importing, {}},
      {S::Analyzing, Call::Resume, S::Analyzing, {}},
      {S::Planning, Call::Resume, S::Planning, {}},
      {S::AwaitingConfirmation, Call::Resume, S::AwaitingConfirmation, {}},
      {S::Applying, Call::Resume, S::Completed, kApplyEvents},
      {S::Verifying, Call::Resume, S::Completed, kApplyEvents},
      {S::Partial, Call::Resume, S::Completed, kApplyEvents},
      {S::Failed, Call::Resume, S::Completed, resumed_after_failure},
      {S::Completed, Call::Resume, S::Completed, {}},
      {S::Cancelled, Call::Resume, S::Cancelled, {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    // A separate id for each row, t0 to t26, keeps the event lists apart in the shared store.
    const std::string id = "t" + std::to_string(n++);
    auto task = task_with(id, row.from, {manual_operation("m", "M", "by hand")});
    // An old error is planted in each task to tell the outcomes apart: an unchanged or cancelled
    // task keeps it, a completed run clears it.
    task.error = "earlier";
    store(task);
    const std::string before = row_text(id);
    auto after = call(row.call, id);
    ASSERT_TRUE(after) << id << ": " << after.error().message();
    EXPECT_EQ(after->status, row.to) << id;
    EXPECT_EQ(event_lines(id), row.events) << id;
    // What the call returns must equal what is read back, so no change is left in memory only.
    EXPECT_EQ(*get_task(wiki(), id), *after) << id;
    if (row.events.empty()) {
      EXPECT_EQ(*after, task) << id;
      // Comparing the row's text also catches a save that rewrites the same values in another
      // form.
      EXPECT_EQ(row_text(id), before) << id;
    } else if (row.to == S::Cancelled) {
      EXPECT_EQ(after->plan, task.plan) << id;
      // Cancel saves only status and time, so the earlier error stays in the row.
      EXPECT_EQ(after->error, "earlier") << id;
    } else {
      EXPECT_FALSE(after->error) << id;
      // The one manual step is counted as skipped, not applied.
      EXPECT_EQ(after->report.skipped, 1u) << id;
    }
  }
}

TEST_F(TaskLifecycleTest, ResumeCarriesOnWithThePendingOperationsOfAnInterruptedRun) {
  // Stands for the state an interrupted run leaves: the first operation applied with its result
  // stored and counted in the report, the second still pending, the status still applying.
  auto done = pending_op("done", "manual", JsonValue::object());
  done.status = WikiWorkflowStepStatus::Applied;
  done.result = JsonValue::object();
  auto task = task_with("t", S::Applying, {done, pending_op("left", "manual", JsonValue::object(), "Left over")});
  task.report.applied = 1;
  store(task);
  auto resumed = resume_task(wiki(), "t");
  ASSERT_TRUE(resumed) << resumed.error().message();
  EXPECT_EQ(resumed->status, S::Completed);
  // The whole operation is compared, so running it again with another result would show.
  EXPECT_EQ(resumed->plan.operations[0], done);
  EXPECT_EQ(resumed->plan.operations[1].status, WikiWorkflowStepStatus::Skipped);
  // Stays at the 1 set before the resume: the run adds to the stored report rather than starting a
  // new one, and the skipped step does not count as applied.
  EXPECT_EQ(resumed->report.applied, 1u);
  // Only the pending step has a line between start and verification; the step already applied logs
  // nothing again.
  EXPECT_EQ(
      event_lines("t"),
      (std::vector<std::string>{"applying Workflow apply started", "applying Recorded manual recommendation: Left over",
                                "verifying Workflow verification started", "completed Workflow completed"}));
}

TEST_F(TaskLifecycleTest, CancelledTasksAreNeverAppliedAgain) {
  store(task_with("t", S::AwaitingConfirmation, {pending_op("m", "manual", JsonValue::object())}));
  ASSERT_TRUE(cancel_task(wiki(), "t"));
  // Cancel is in the list too, since a second cancel must also return the task as it is.
  for (Call c : {Call::Apply, Call::Resume, Call::Cancel}) {
    auto after = call(c, "t");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, S::Cancelled);
    EXPECT_EQ(after->plan.operations[0].status, WikiWorkflowStepStatus::Pending);
  }
  // One line after four calls: only the first cancel logged anything.
  EXPECT_EQ(event_lines("t"), std::vector<std::string>{"cancelled Workflow cancelled"});
}

TEST_F(TaskLifecycleTest, RefusalsChangeNothing) {
  // Written as SQL because the report text holds a count of -1, which the reader refuses. The
  // status failed is one that resume would otherwise act on.
  exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, auto_apply, plan_json, report_json, created_at, "
      "updated_at) VALUES ('bad', 'maintenance', 'failed', 'T', 0, '{}', '{\"failed\":-1}', 1, 1)");
  store(task_with("busy", S::Applying));
  const std::string bad_row = row_text("bad");
  const std::string busy_row = row_text("busy");
  // Kept until the end of the test, so each call on this task finds the lock taken, even from the
  // same process.
  auto held = try_lock_task(wiki(), "busy");
  ASSERT_TRUE(held);
  // Cancel is left out: on the busy task it would wait for a lock that this very thread holds.
  for (Call c : {Call::Apply, Call::Resume}) {
    // Column 12 is the last character of the number in {"failed":-1}: the brace is 1, the quoted
    // key 2 to 9, the colon 10, and -1 takes 11 and 12.
    EXPECT_EQ(call(c, "bad").error().message(),
              "other: stored report of workflow task bad cannot be read: invalid value: integer `-1`, expected usize "
              "at line 1 column 12");
    EXPECT_EQ(call(c, "busy").error().message(),
              "other: workflow task busy is being applied elsewhere; try again when that run has finished");
  }
  for (Call c : {Call::Apply, Call::Cancel, Call::Resume}) {
    EXPECT_EQ(call(c, "nope").error().message(), "other: wiki workflow task not found: nope");
  }
  EXPECT_EQ(row_text("bad"), bad_row);
  EXPECT_EQ(row_text("busy"), busy_row);
  EXPECT_TRUE(event_lines("bad").empty());
  EXPECT_TRUE(event_lines("busy").empty());
}

// Mended: a task whose stored plan does not read (damaged JSON, or text that
// is not UTF-8, which read as "not found") could never be settled. Apply and
// resume still refuse it; cancel ends it and keeps the stored text.
TEST_F(TaskLifecycleTest, CancelEndsATaskWhoseStoredPlanDoesNotRead) {
  // The first plan is well-formed JSON with an operation that has no fields. The second goes
  // through a CAST from a blob, since SQLite then keeps the bytes as text without checking their
  // encoding.
  exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, auto_apply, plan_json, report_json, created_at, "
      "updated_at) VALUES ('json', 'maintenance', 'awaiting_confirmation', 'T', 0, '{\"operations\":[{}]}', "
      "'{}', 1, 1), ('utf8', 'maintenance', 'applying', 'T', 0, CAST(X'7B22FF227D' AS TEXT), '{}', 1, 1)");
  for (const char* id : {"json", "utf8"}) {
    const std::string before = row_text(id);
    auto cancelled = cancel_task(wiki(), id);
    ASSERT_TRUE(cancelled) << id << ": " << cancelled.error().message();
    EXPECT_EQ(cancelled->status, S::Cancelled) << id;
    EXPECT_EQ(*get_task(wiki(), id), *cancelled) << id;
    // Status and time alone change: the stored plan stays byte for byte.
    std::string expected = before;
    // Finds the third field, which starts after the second bar. In a row starting
    // json|maintenance|awaiting_confirmation| the bars are at 4 and 16, so status_at is 17 and the
    // 21 characters up to the next bar are replaced.
    const size_t status_at = expected.find('|', expected.find('|') + 1) + 1;
    expected.replace(status_at, expected.find('|', status_at) - status_at, "cancelled");
    // Both times were stored as 1, so the row holds |1|1| and rfind takes the later match. That
    // changes updated_at and leaves created_at at 1.
    expected.replace(expected.rfind("|1|"), 3, "|" + std::to_string(cancelled->updated_at) + "|");
    EXPECT_EQ(row_text(id), expected) << id;
    EXPECT_EQ(event_lines(id), std::vector<std::string>{"cancelled Workflow cancelled"}) << id;
    // The refusal comes from reading the plan, before the status counts, so it stays even though
    // the task is now cancelled.
    for (Call c : {Call::Apply, Call::Resume}) {
      auto refused = call(c, id);
      ASSERT_FALSE(refused) << id;
      EXPECT_TRUE(refused.error().message().starts_with("other: stored plan of workflow task")) << id;
    }
  }
}

// Mended: cancel of a task being applied elsewhere was refused, while cancel
// is to stop a task. It asks the run to stop before its next operation and
// waits until it has; the request goes with the cancel.
TEST_F(TaskLifecycleTest, CancelStopsARunUnderWayBeforeItsNextOperation) {
  // Written by the canceller thread and read only after the join.
  std::optional<base::WikiResult<WikiWorkflowTask>> cancelled;
  std::atomic<bool> finished = false;  // the cancel returned before the run stopped: a failure
  std::thread canceller;               // stands for a cancel in another process: its own lock files
  std::vector<std::string> runs;
  PlanActions actions = default_plan_actions();
  actions["step"] = {
      [&](const WikiIndex& w, const WikiWorkflowOperation& op, const OperationJournal&) -> base::WikiResult<JsonValue> {
        runs.push_back(op.id);
        if (op.id == "a") {
          // Started from inside the first operation, when the run is sure to hold the task's lock,
          // so the cancel has to take the path that asks and waits.
          canceller = std::thread([&] {
            cancelled = cancel_task(w, "t");
            finished = true;
          });
          // Holds operation a open until the request can be seen; otherwise the run might reach b
          // before the cancel had asked. The finished flag ends the loop if cancel returns early,
          // so the test fails instead of hanging.
          const CancelWatch watch(w, "t");
          while (!watch.requested() && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return JsonValue::object();
      }};
  store(task_with("t", S::AwaitingConfirmation,
                  {pending_op("a", "step", JsonValue::object()), pending_op("b", "step", JsonValue::object()),
                   pending_op("c", "step", JsonValue::object())}));
  ApplyOptions options;
  // Only a pointer is stored, so actions must outlive both apply calls below.
  options.actions = &actions;
  auto applied = apply_task(wiki(), "t", options);
  canceller.join();

  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(applied->status, S::Cancelled);
  // The request came while a was running: a is finished and recorded, b and c are not started.
  EXPECT_EQ(runs, std::vector<std::string>{"a"});
  EXPECT_EQ(applied->plan.operations[0].status, WikiWorkflowStepStatus::Applied);
  EXPECT_EQ(applied->plan.operations[1].status, WikiWorkflowStepStatus::Pending);
  EXPECT_EQ(applied->plan.operations[2].status, WikiWorkflowStepStatus::Pending);
  EXPECT_EQ(applied->report.applied, 1u);
  // The run ended before verification, so no health was recorded, and the events below have no
  // verifying line.
  EXPECT_FALSE(applied->report.health_after);
  ASSERT_TRUE(cancelled);
  ASSERT_TRUE(*cancelled) << cancelled->error().message();
  // The run had settled the task before the cancel got the lock, so the cancel found it cancelled
  // and returned it as read. That is why the two are equal and only one cancelled event is logged.
  EXPECT_EQ(**cancelled, *applied);
  EXPECT_EQ(*get_task(wiki(), "t"), *applied);
  EXPECT_EQ(event_lines("t"), (std::vector<std::string>{"applying Workflow apply started", "applying Applied: a",
                                                        "cancelled Workflow cancelled"}));
  EXPECT_FALSE(CancelWatch(wiki(), "t").requested());

  // A cancel that finds no run leaves no request: another task runs whole.
  store(task_with("u", S::AwaitingConfirmation, {pending_op("x", "step", JsonValue::object())}));
  ASSERT_TRUE(cancel_task(wiki(), "nope").error().message().ends_with("nope"));
  // The same actions serve here; the operation is x, not a, so no second canceller is started.
  auto other = apply_task(wiki(), "u", options);
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(other->status, S::Completed);
}

}  // namespace
}  // namespace core::index::workflow
