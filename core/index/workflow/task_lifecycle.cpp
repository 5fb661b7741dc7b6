/*
 * Ends or restarts stored tasks while holding the task's lock, so that the status a decision rests
 * on cannot be changed by another holder before the new one is saved. Cancel waits for the lock
 * and writes the status alone; resume gives up at once when the lock is taken, and saves the whole
 * task only when it restarts a failed one.
 */
#include "core/index/workflow/task_lifecycle.h"

#include <utility>

#include "core/index/workflow/task_lock.h"
#include "core/index/workflow/task_store.h"
#include "core/wiki_root.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowStatus;
using records::WikiWorkflowTask;

// The task's lock and the task read for change.
struct LockedTask {
  // Lives as long as the struct, so resume_task keeps the lock until it returns.
  base::FileLock lock;
  WikiWorkflowTask task;
};

base::WikiResult<LockedTask> lock_and_read(const WikiIndex& wiki, std::string_view task_id) {
  // An unknown id ends here, before the lock code creates its folder.
  if (auto exists = require_task(wiki, task_id); !exists) return base::fail(std::move(exists.error()));
  auto lock = try_lock_task(wiki, task_id);
  if (!lock) return base::fail(std::move(lock.error()));
  // Read only under the lock: a copy taken earlier could be out of date if a run settled in
  // between.
  auto task = get_task_for_change(wiki, task_id);
  if (!task) return base::fail(std::move(task.error()));
  return LockedTask{std::move(*lock), std::move(*task)};
}

// Sets the status, then saves with the current time and logs `message` with
// no details, as one step.
base::WikiResult<void> move_to(const WikiIndex& wiki, WikiWorkflowTask& task, WikiWorkflowStatus status,
                               std::string_view message) {
  task.status = status;
  task.updated_at = wiki.clock().now_unix_seconds();
  return in_one_step(wiki, [&](sqlite::Connection& conn) -> base::WikiResult<void> {
    if (auto saved = save_task(conn, task); !saved) return saved;
    return add_task_event(conn, task.id, status, message, std::nullopt, task.updated_at);
  });
}

}  // namespace

base::WikiResult<WikiWorkflowTask> cancel_task(const WikiIndex& wiki, std::string_view task_id) {
  if (auto exists = require_task(wiki, task_id); !exists) return base::fail(std::move(exists.error()));
  auto lock = lock_task_stopping_its_run(wiki, task_id);
  if (!lock) return base::fail(std::move(lock.error()));
  // Read leniently and saved by status alone: a task whose stored plan does
  // not read can be ended, and its stored text stays as it is.
  auto task = get_task(wiki, task_id);
  if (!task) return base::fail(std::move(task.error()));
  // The status is read after the wait for the lock, so a run that settled meanwhile keeps its own
  // outcome and gets no second event.
  switch (task->status) {
    case WikiWorkflowStatus::Completed:
    case WikiWorkflowStatus::Partial:
    case WikiWorkflowStatus::Failed:
    case WikiWorkflowStatus::Cancelled:
      return task;
    default:
      break;
  }
  task->status = WikiWorkflowStatus::Cancelled;
  task->updated_at = wiki.clock().now_unix_seconds();
  auto cancelled = in_one_step(wiki, [&](sqlite::Connection& conn) -> base::WikiResult<void> {
    if (auto saved = save_task_status(conn, task_id, task->status, task->updated_at); !saved) return saved;
    return add_task_event(conn, task_id, task->status, kWorkflowCancelledMessage, std::nullopt, task->updated_at);
  });
  if (!cancelled) return base::fail(std::move(cancelled.error()));
  return task;
}

base::WikiResult<WikiWorkflowTask> resume_task(const WikiIndex& wiki, std::string_view task_id,
                                               const ApplyOptions& options) {
  auto locked = lock_and_read(wiki, task_id);
  if (!locked) return base::fail(std::move(locked.error()));
  WikiWorkflowTask& task = locked->task;
  switch (task.status) {
    case WikiWorkflowStatus::Applying:
    case WikiWorkflowStatus::Verifying:
    case WikiWorkflowStatus::Partial:
      // The lock is already held here; apply_task would find it busy and refuse.
      return apply_locked_task(wiki, task_id, options);
    case WikiWorkflowStatus::Failed:
      // Cleared before move_to, whose save stores the whole task, and stored before the apply
      // call, which is given only the id.
      task.error.reset();
      if (auto moved = move_to(wiki, task, WikiWorkflowStatus::Applying, "Workflow resumed after failure"); !moved) {
        return base::fail(std::move(moved.error()));
      }
      return apply_locked_task(wiki, task_id, options);
    default:
      // task is a reference into locked, so without the move this would copy it.
      return std::move(task);
  }
}

}  // namespace core::index::workflow
