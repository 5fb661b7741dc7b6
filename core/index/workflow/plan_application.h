#pragma once
// Plan application: carrying out a stored task's pending operations in plan
// order through the page writers (plan_actions.h), recording each outcome on
// the operation, in the task's report and as an event, then verifying the
// wiki with a fresh health report and settling the task as completed (no
// failed operation counted in the report, over all runs) or partial.
//
// A run, step by step:
//   1. the task is read afresh; a completed or cancelled task is returned as
//      it is (nothing saved, no event);
//   2. status applying, saved; event "Workflow apply started";
//   3. each pending operation is executed on a copy of its fields (unless a
//      cancel waits for the run: see below); its
//      outcome (applied; skipped with a "manual": true result; failed with
//      the error's display text) goes into the operation, the running report
//      (applied and failed counts, "{title}: {error}" messages) and an event
//      ("Applied: {title}", "Recorded manual recommendation: {title}",
//      "Failed: {title}" with {"error": text});
//   4. status verifying, saved; event "Workflow verification started";
//   5. a fresh health report; the report gets it, the pages that this run's
//      successful results name under "page", and the number of skipped
//      operations in the plan; status completed or partial, error cleared,
//      saved; event "Workflow completed" with the report.
//
// Saving: each operation's outcome is stored with its event as one step
// (task_store.h, save_step_outcome: one row, folded into the plan whenever
// the task is read) before the next operation starts, and the task is saved
// whole only at its status moves; so a run costs one row and one event per
// operation, and an operation under way when a run stops is the only one a
// later run executes again. The page writers keep what they are about to
// commit before they write (OperationJournal, plan_actions.h): run again,
// such an operation finds its own write and reports the first run's result
// instead of writing a second time.
//
// Cancel: before each operation the run asks whether a cancel of its task
// waits for it (task_lock.h, CancelWatch). If so it stops there: the
// outcomes so far are saved with the status cancelled, the event "Workflow
// cancelled" is logged, and the task is returned; the operations not run
// stay pending and no verification follows. So the operation under way
// when the cancel comes is the last one to run.
//
// Errors that end a run and are returned (what was saved stays, files written
// stay written): reading the task, a save, an outcome with its event (neither
// is stored; the operation keeps what it kept before writing), the health
// report. Errors of an operation only
// fail that operation.

#include <functional>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/index/workflow/plan_actions.h"
#include "core/records/workflow_task.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

// The event of a task that a cancel ended. Do not rename: stored in events.
inline constexpr std::string_view kWorkflowCancelledMessage = "Workflow cancelled";

struct ApplyOptions {
  const PlanActions* actions = nullptr;  // default_plan_actions() when null
  // Called after each operation ran and before its outcome is stored (tests
  // stop a run there, as a crash would); a failure ends the run at once with
  // that failure, the operation's outcome not stored.
  std::function<base::WikiResult<void>(const records::WikiWorkflowOperation& op)> after_operation;
};

// Takes the task's lock (task_lock.h), then runs the plan as above. Fails
// with Other "wiki workflow task not found: {id}" for an unknown id, with the
// lock's error when another run holds it, and with the refusal of
// get_task_for_change for a task whose stored plan or report does not read;
// nothing is changed in these cases.
[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> apply_task(const WikiIndex& wiki, std::string_view task_id,
                                                                     const ApplyOptions& options = {});

// The same for a caller that already holds the task's lock.
[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> apply_locked_task(const WikiIndex& wiki,
                                                                            std::string_view task_id,
                                                                            const ApplyOptions& options = {});

}  // namespace core::index::workflow
