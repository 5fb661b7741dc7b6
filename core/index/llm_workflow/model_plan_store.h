#pragma once
// The last steps of both model planners, once the model's plan is built:
// store it over the task's plan (status awaiting_confirmation, auto-apply
// off), log the "plan ready" event, and read the task back.
//
// The result always matches what is stored: when the event or the read-back
// fails after the model's plan was stored, the task's own plan, status and
// auto-apply flag are stored again before the failure is returned, so that a
// failed planner leaves the task with the plan it was created with.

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
// step; when the plan cannot be put back after a later failure, the message
// goes on with "; the deterministic plan could not be restored: " and that
// error's message.
[[nodiscard]] tl::expected<records::WikiWorkflowTask, std::string> store_model_plan(
    const WikiIndex& wiki, const records::WikiWorkflowTask& task, const records::WikiWorkflowPlan& plan,
    std::string_view ready_message, records::json::JsonValue details);

}  // namespace core::index::llm_workflow
