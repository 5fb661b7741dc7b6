/*
 * Checks that storing a model's plan takes effect as a whole or not at all. One test follows the
 * successful path; the others install an SQLite trigger that breaks the event, the read-back or
 * the save in turn. After each failure the stored task is compared with the one the fixture
 * created.
 */
#include "core/index/llm_workflow/model_plan_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/index/workflow/workflow_test_util.h"

namespace core::index::llm_workflow {
namespace {

using records::WikiWorkflowStatus;
using records::WikiWorkflowTask;
using records::json::JsonValue;
using workflow::test_util::pending_op;
using workflow::test_util::task_with;

class ModelPlanStoreTest : public workflow::test_util::WorkflowFixture {
 protected:
  // The created task differs from the expected result in plan, status and auto-apply flag, so both
  // a missing change and an incomplete undo become visible. The plans also differ in length, one
  // operation against two.
  ModelPlanStoreTest() {
    created_ = task_with("t1", WikiWorkflowStatus::Planning, {pending_op("d1", "manual", JsonValue::object())});
    created_.plan.summary = "deterministic plan";
    created_.auto_apply = true;
    store(created_);
    model_plan_.summary = "model plan";
    model_plan_.operations = {pending_op("m1", "manual", JsonValue::object()),
                              pending_op("m2", "manual", JsonValue::object())};
  }

  tl::expected<WikiWorkflowTask, std::string> run() const {
    JsonValue details = JsonValue::object();
    details.set("n", 2);
    return store_model_plan(wiki(), created_, model_plan_, "plan ready", std::move(details));
  }

  WikiWorkflowTask stored() const {
    auto task = workflow::get_task(wiki(), "t1");
    EXPECT_TRUE(task);
    return task ? *task : WikiWorkflowTask{};
  }

  // The stored task has the plan, status and auto-apply flag it was created with.
  void expect_as_created() const {
    // The fixture stores the task without logging anything, so an empty event list means the ready
    // event is gone as well.
    WikiWorkflowTask task = stored();
    EXPECT_EQ(task.plan, created_.plan);
    EXPECT_EQ(task.status, WikiWorkflowStatus::Planning);
    EXPECT_TRUE(task.auto_apply);
    EXPECT_EQ(event_lines("t1"), std::vector<std::string>{});
  }

  WikiWorkflowTask created_;
  records::WikiWorkflowPlan model_plan_;
};

TEST_F(ModelPlanStoreTest, StoresThePlanLogsAndReadsTheTaskBack) {
  auto task = run();
  ASSERT_TRUE(task) << task.error();
  EXPECT_EQ(*task, stored());
  EXPECT_EQ(task->plan, model_plan_);
  EXPECT_EQ(task->status, WikiWorkflowStatus::AwaitingConfirmation);
  EXPECT_FALSE(task->auto_apply);
  // Fields outside the plan, status and flag keep their values.
  EXPECT_EQ(task->title, created_.title);
  auto events = workflow::list_task_events(wiki(), "t1");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].message, "plan ready");
  EXPECT_EQ((*events)[0].status, WikiWorkflowStatus::AwaitingConfirmation);
  EXPECT_EQ((*events)[0].details, *records::json::parse_json(R"({"n":2})"));
}

TEST_F(ModelPlanStoreTest, AFailedEventLeavesTheTasksOwnPlan) {
  // By the time this trigger fires, the plan has been saved within the same step, so the check at
  // the end covers the undo of that save.
  exec(
      "CREATE TRIGGER refuse_ready BEFORE INSERT ON wiki_workflow_events WHEN NEW.message = 'plan ready' "
      "BEGIN SELECT RAISE(ABORT, 'events refused'); END");
  auto task = run();
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error(), "sqlite error: events refused");
  expect_as_created();
}

TEST_F(ModelPlanStoreTest, AFailedReadBackIsReported) {
  // The task disappears once the event is written.
  exec(
      "CREATE TRIGGER drop_task AFTER INSERT ON wiki_workflow_events "
      "BEGIN DELETE FROM wiki_workflow_tasks WHERE id = NEW.task_id; END");
  auto task = run();
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error(), "other: wiki workflow task not found: t1");
  // The trigger's delete ran inside the step too, so undoing the step brings the task's row back
  // along with its old plan.
  expect_as_created();
}

// The save comes first, so its failure must also keep the event from being logged.
TEST_F(ModelPlanStoreTest, AFailedSaveChangesNothing) {
  exec(
      "CREATE TRIGGER refuse_save BEFORE UPDATE ON wiki_workflow_tasks "
      "BEGIN SELECT RAISE(ABORT, 'read only'); END");
  auto task = run();
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error(), "sqlite error: read only");
  expect_as_created();
}

}  // namespace
}  // namespace core::index::llm_workflow
