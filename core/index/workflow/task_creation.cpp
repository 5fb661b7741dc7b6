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
  if (auto saved = save_task(wiki, task); !saved) return base::fail(std::move(saved.error()));
  if (auto logged = add_task_event(wiki, task.id, task.status, events.created, std::move(events.created_details));
      !logged) {
    return base::fail(std::move(logged.error()));
  }

  auto plan = build_plan(task);
  if (!plan) return base::fail(std::move(plan.error()));
  task.plan = std::move(*plan);
  task.status =
      task.auto_apply ? records::WikiWorkflowStatus::Applying : records::WikiWorkflowStatus::AwaitingConfirmation;
  task.updated_at = wiki.clock().now_unix_seconds();
  if (auto saved = save_task(wiki, task); !saved) return base::fail(std::move(saved.error()));
  if (auto logged =
          add_task_event(wiki, task.id, task.status, events.plan_ready, records::json::to_json_value(task.plan));
      !logged) {
    return base::fail(std::move(logged.error()));
  }
  if (!task.auto_apply) return task;
  return apply_task(wiki, task.id);
}

}  // namespace core::index::workflow
