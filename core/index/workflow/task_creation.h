#pragma once
// The steps both task creators (ingest_workflow.h, maintenance_workflow.h)
// take once they have the task's fields: store the task in planning, log its
// creation, build its deterministic plan, store the plan with the status
// awaiting_confirmation (or applying when the task is to be applied at once)
// and log that, then apply it when asked.

#include <functional>
#include <optional>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/json/json_value.h"
#include "core/records/workflow_plan.h"
#include "core/records/workflow_task.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

struct NewTaskEvents {
  std::string_view created;  // logged in planning once the task is stored
  std::optional<records::json::JsonValue> created_details;
  std::string_view plan_ready;  // logged with the new status and the plan
};

using PlanBuilder = std::function<base::WikiResult<records::WikiWorkflowPlan>(const records::WikiWorkflowTask&)>;

// `task` holds id, kind, title, source, instructions and auto_apply; the
// status, plan, report, error and times are set here. Steps:
//   1. status planning, empty plan and report, both times now; saved;
//   2. event `created` (planning, `created_details`);
//   3. the plan from `build_plan` (its failure is returned: the task stays in
//      planning with its creation event);
//   4. the plan in the task, status applying with auto_apply else
//      awaiting_confirmation, updated_at now; saved;
//   5. event `plan_ready` with that status and the plan as a JSON value;
//   6. without auto_apply the task as saved in 4; with it what apply_task
//      returns for the task's id.
// Steps 1 and 2 are stored as one (in_one_step), and so are 4 and 5: a
// failing save or event is returned at once and leaves nothing of its step
// stored (no task after a failed 1-2; the task in planning after a failed
// 4-5).
[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> create_task(const WikiIndex& wiki,
                                                                      records::WikiWorkflowTask task,
                                                                      NewTaskEvents events,
                                                                      const PlanBuilder& build_plan);

}  // namespace core::index::workflow
