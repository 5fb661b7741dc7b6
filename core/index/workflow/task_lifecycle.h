#pragma once
// Cancel and resume of stored workflow tasks.
//
// cancel_task: a task in importing, analyzing, planning,
// awaiting_confirmation, applying or verifying becomes cancelled (saved with
// the current time, event "Workflow cancelled" with status cancelled); a
// completed, partial, failed or cancelled task is returned unchanged.
// Cancelled is final: plan application passes over it.
//
// resume_task: an applying, verifying or partial task goes to plan
// application; a failed task is first set to applying with its error
// cleared (saved, event "Workflow resumed after failure" with status
// applying) and then applied; any other task (one awaiting confirmation
// included) is returned unchanged.
//
// Both hold the task's lock (task_lock.h) for their whole run, so neither
// writes over a run of plan application in another process. Both fail, and
// change nothing, for an unknown id (Other "wiki workflow task not found:
// {id}"), while another holder has the lock, and for a task whose stored
// plan or report does not read (get_task_for_change); failures of a save,
// an event or plan application are returned as they are.

#include <string_view>

#include "core/base/wiki_error.h"
#include "core/index/workflow/plan_application.h"
#include "core/records/workflow_task.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> cancel_task(const WikiIndex& wiki, std::string_view task_id);

[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> resume_task(const WikiIndex& wiki, std::string_view task_id,
                                                                      const ApplyOptions& options = {});

}  // namespace core::index::workflow
