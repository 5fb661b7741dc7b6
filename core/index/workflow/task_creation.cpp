/*
 * Takes a partly filled task through two stored steps, with the plan builder running between them
 * and outside both. One local task object is changed and saved twice, so the second save writes
 * over the planning state of the first. With auto_apply the work passes to apply_task by id alone,
 * so the plan has to be stored before that call.
 */
#include "core/index/workflow/task_creation.h"

#include <utility>

#include "core/index/workflow/plan_application.h"
#include "core/index/workflow/task_store.h"
#include "core/records/json/json_codec.h"
#include "core/wiki_root.h"

namespace core::index::workflow {

base::WikiResult<records::WikiWorkflowTask> create_task(const WikiIndex& wiki, records::WikiWorkflowTask task,
                                                        NewTaskEvents events, const PlanBuilder& build_plan) {
  task.status = records::WikiWorkflowStatus::Planning;
  task.plan = {};
  task.report = {};
  task.error.reset();
  task.created_at = wiki.clock().now_unix_seconds();
  task.updated_at = task.created_at;
  auto created = in_one_step(wiki, [&](sqlite::Connection& conn) -> base::WikiResult<void> {
    if (auto saved = save_task(conn, task); !saved) return saved;
    // Moving the details out makes this lambda good for one run only. The clock is read again, so
    // this event can be later than created_at.
    return add_task_event(conn, task.id, task.status, events.created, std::move(events.created_details),
                          wiki.clock().now_unix_seconds());
  });
  if (!created) return base::fail(std::move(created.error()));

  auto plan = build_plan(task);
  if (!plan) return base::fail(std::move(plan.error()));
  task.plan = std::move(*plan);
  task.status =
      task.auto_apply ? records::WikiWorkflowStatus::Applying : records::WikiWorkflowStatus::AwaitingConfirmation;
  task.updated_at = wiki.clock().now_unix_seconds();
  auto planned = in_one_step(wiki, [&](sqlite::Connection& conn) -> base::WikiResult<void> {
    if (auto saved = save_task(conn, task); !saved) return saved;
    return add_task_event(conn, task.id, task.status, events.plan_ready, records::json::to_json_value(task.plan),
                          task.updated_at);
  });
  if (!planned) return base::fail(std::move(planned.error()));
  if (!task.auto_apply) return task;
  return apply_task(wiki, task.id);
}

}  // namespace core::index::workflow
