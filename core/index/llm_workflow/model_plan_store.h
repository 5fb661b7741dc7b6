#pragma once
// The last steps of both model planners, once the model's plan is built:
// store it over the task's plan (status awaiting_confirmation, auto-apply
// off), log the "plan ready" event, and read the task back.
//
// The three are one step of the task store (workflow::in_one_step): when the
// event or the read-back fails, nothing of the step is stored, so that a
// failed planner leaves the task with the plan it was created with, and the
// result always matches what is stored.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "core/records/json/json_value.h"
#include "core/records/workflow_plan.h"
#include "core/records/workflow_task.h"
#include "core/wiki_index.h"

namespace core::index::llm_workflow {

// Stores `plan` for `task` (as created, with its deterministic plan), logs
// `ready_message` with `details` in status awaiting_confirmation, and returns
// the task as read back. Fails with the WikiError message of the failing
// step (Pool, Sql, or Other "wiki workflow task not found: {id}" when the
// task has no row), the task left as it was.
[[nodiscard]] tl::expected<records::WikiWorkflowTask, std::string> store_model_plan(
    const WikiIndex& wiki, const records::WikiWorkflowTask& task, const records::WikiWorkflowPlan& plan,
    std::string_view ready_message, records::json::JsonValue details);

}  // namespace core::index::llm_workflow
