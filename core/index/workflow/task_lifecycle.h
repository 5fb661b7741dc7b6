#pragma once
// Cancel and resume of stored workflow tasks.
//
// cancel_task: a task in importing, analyzing, planning,
// awaiting_confirmation, applying or verifying becomes cancelled (its status
// and updated_at saved alone, event "Workflow cancelled" with status
// cancelled); a completed, partial, failed or cancelled task is returned
// unchanged. Cancelled is final: plan application passes over it. A task
// whose stored plan or report does not read is cancelled too, its stored
// texts kept as they are. When another run holds the task (plan application
// in another process), cancel asks it to stop before its next operation and
// waits until it has (task_lock.h); the run settles the task as cancelled,
// or, when it was past its last operation, completes it.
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
// {id}"); resume also while another holder has the lock, and for a task
// whose stored plan or report does not read (get_task_for_change). Failures
// of a save, an event or plan application are returned as they are.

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
