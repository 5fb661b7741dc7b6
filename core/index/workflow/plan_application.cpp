/*
 * Carries a stored task through one run: it takes the task's lock, reads the task, runs the
 * operations still pending and then verifies the wiki. One PlanRun holds the task and a running
 * copy of its report for the length of the run. Outcomes are stored one by one, while the task is
 * saved whole only at status moves, so the running report has to be put back into the task before
 * such a save. The lock must be held before the task is read, or the run could start from a plan
 * that another run is still changing.
 */
#include "core/index/workflow/plan_application.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/index/query/health.h"
#include "core/index/workflow/task_lock.h"
#include "core/index/workflow/task_store.h"
#include "core/records/json/json_codec.h"
#include "core/wiki_root.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowOperation;
using records::WikiWorkflowStatus;
using records::WikiWorkflowStepStatus;
using records::WikiWorkflowTask;
using records::json::JsonValue;

// Only the boolean true counts: a result without "manual", or with "manual": 1 or "manual":
// "true", is taken as an applied one.
bool is_manual_result(const JsonValue& result) {
  const JsonValue* manual = result.find("manual");
  return manual != nullptr && manual->is_bool() && manual->as_bool();
}

// One run over a task read for change, with its running report.
class PlanRun {
 public:
  PlanRun(const WikiIndex& wiki, WikiWorkflowTask task, const PlanActions& actions, const ApplyOptions& options)
      : wiki_(wiki), task_(std::move(task)), actions_(actions), options_(options), report_(task_.report) {}

  // Good for one call, because the task is moved out to the caller. After an error the store keeps
  // the status of the last move that was saved, and a later run starts again from there.
  base::WikiResult<WikiWorkflowTask> run() {
    if (task_.status == WikiWorkflowStatus::Completed || task_.status == WikiWorkflowStatus::Cancelled) {
      return std::move(task_);
    }
    if (auto moved = move_to(WikiWorkflowStatus::Applying, "Workflow apply started", std::nullopt); !moved) {
      return base::fail(std::move(moved.error()));
    }
    auto applied = apply_pending();
    if (!applied) return base::fail(std::move(applied.error()));
    if (*applied == RunEnd::Cancelled) {
      task_.report = report_;
      if (auto moved = move_to(WikiWorkflowStatus::Cancelled, kWorkflowCancelledMessage, std::nullopt); !moved) {
        return base::fail(std::move(moved.error()));
      }
      return std::move(task_);
    }

    // The counts and messages go in before the health report is made, so they are stored even if
    // it fails. The task then stays verifying, and a later run finds nothing pending and comes
    // straight back to this point.
    task_.report = report_;
    if (auto moved = move_to(WikiWorkflowStatus::Verifying, "Workflow verification started", std::nullopt); !moved) {
      return base::fail(std::move(moved.error()));
    }
    auto health = query::health_report(wiki_);
    if (!health) return base::fail(std::move(health.error()));

    report_.health_after = std::move(*health);
    // Replaces the list of an earlier run; the set gives each page once and in sorted order.
    report_.pages_changed.assign(changed_pages_.begin(), changed_pages_.end());
    // Counted over the whole plan and not while running, so operations skipped in an earlier run,
    // or stored as skipped from the start, are in the number once.
    report_.skipped = static_cast<uint64_t>(
        std::count_if(task_.plan.operations.begin(), task_.plan.operations.end(),
                      [](const WikiWorkflowOperation& op) { return op.status == WikiWorkflowStepStatus::Skipped; }));
    task_.report = report_;
    task_.error.reset();
    // The running report began as a copy of the stored one, so a failure from an earlier run still
    // makes this one partial.
    const WikiWorkflowStatus settled =
        report_.failed != 0 ? WikiWorkflowStatus::Partial : WikiWorkflowStatus::Completed;
    if (auto moved = move_to(settled, "Workflow completed", records::json::to_json_value(task_.report)); !moved) {
      return base::fail(std::move(moved.error()));
    }
    return std::move(task_);
  }

 private:
  // Sets the status, then saves the task whole and logs the event as one step.
  base::WikiResult<void> move_to(WikiWorkflowStatus status, std::string_view message,
                                 std::optional<JsonValue> details) {
    task_.status = status;
    task_.updated_at = wiki_.clock().now_unix_seconds();
    return in_one_step(wiki_, [&](sqlite::Connection& conn) -> base::WikiResult<void> {
      if (auto saved = save_task(conn, task_); !saved) return saved;
      return add_task_event(conn, task_.id, status, message, std::move(details), task_.updated_at);
    });
  }

  enum class RunEnd { AllRun, Cancelled };

  // Runs the pending operations in order until the end of the plan or until
  // a cancel asks the run to stop.
  base::WikiResult<RunEnd> apply_pending() {
    // What operations under way in an earlier run kept before writing.
    auto pendings = list_step_pendings(wiki_, task_.id);
    if (!pendings) return base::fail(std::move(pendings.error()));
    std::map<size_t, StepPending> earlier;
    for (StepPending& pending : *pendings) earlier.emplace(pending.position, std::move(pending));

    const CancelWatch cancel(wiki_, task_.id);
    for (size_t position = 0; position < task_.plan.operations.size(); ++position) {
      WikiWorkflowOperation& op = task_.plan.operations[position];
      // Failed operations are passed over as well, so a later run does not try them again.
      if (op.status != WikiWorkflowStepStatus::Pending) continue;
      if (cancel.requested()) return RunEnd::Cancelled;
      OperationJournal journal;
      // The id is compared as well as the position, so that something kept by a different
      // operation at this place is not handed to this one.
      if (auto found = earlier.find(position); found != earlier.end() && found->second.operation_id == op.id) {
        journal.earlier = std::move(found->second.pending);
      }
      // Captures the locals of this iteration by reference, so an action must not hold on to it
      // beyond its own run.
      journal.record = [&](const JsonValue& pending) {
        return save_step_pending(wiki_, task_.id, position, op.id, pending);
      };
      const auto action = actions_.find(op.action);
      auto result = action == actions_.end() ? base::WikiResult<JsonValue>(base::fail(base::WikiError::other(
                                                   fmt::format("unsupported workflow operation: {}", op.action))))
                                             : action->second.run(wiki_, WikiWorkflowOperation(op), journal);
      if (options_.after_operation) {
        if (auto go_on = options_.after_operation(op); !go_on) return base::fail(std::move(go_on.error()));
      }
      // The counts in memory are already ahead of the store when this fails, so the run must end
      // here and the next one start from what was stored.
      if (auto stored = settle(position, op, std::move(result)); !stored) return base::fail(std::move(stored.error()));
    }
    return RunEnd::AllRun;
  }

  // Puts the outcome into the operation and the running report, then stores
  // it with its event as one step.
  base::WikiResult<void> settle(size_t position, WikiWorkflowOperation& op, base::WikiResult<JsonValue> result) {
    std::string message;
    std::optional<JsonValue> details;
    if (!result) {
      const std::string text = result.error().message();
      op.status = WikiWorkflowStepStatus::Failed;
      op.error = text;
      ++report_.failed;
      report_.messages.push_back(fmt::format("{}: {}", op.title, text));
      message = fmt::format("Failed: {}", op.title);
      details = JsonValue::object();
      details->set("error", text);
    } else if (is_manual_result(*result)) {
      op.status = WikiWorkflowStepStatus::Skipped;
      // Copied, because the result itself is moved into the event's details below.
      op.result = *result;
      message = fmt::format("Recorded manual recommendation: {}", op.title);
      details = std::move(*result);
    } else {
      op.status = WikiWorkflowStepStatus::Applied;
      op.result = *result;
      // A missing or non-text page does not fail the operation; it only stays out of the changed
      // pages.
      if (const JsonValue* page = result->find("page"); page != nullptr && page->is_string()) {
        changed_pages_.insert(page->as_string());
      }
      ++report_.applied;
      message = fmt::format("Applied: {}", op.title);
      details = std::move(*result);
    }
    return in_one_step(wiki_, [&](sqlite::Connection& conn) -> base::WikiResult<void> {
      if (auto saved = save_step_outcome(conn, task_.id, position, op); !saved) return saved;
      return add_task_event(conn, task_.id, WikiWorkflowStatus::Applying, message, std::move(details),
                            wiki_.clock().now_unix_seconds());
    });
  }

  const WikiIndex& wiki_;
  // Must stay declared before report_: members are initialised in this order, and report_ is
  // copied from the task moved in here.
  WikiWorkflowTask task_;
  const PlanActions& actions_;
  const ApplyOptions& options_;
  records::WikiWorkflowReport report_;
  std::set<std::string> changed_pages_;
};

}  // namespace

base::WikiResult<WikiWorkflowTask> apply_task(const WikiIndex& wiki, std::string_view task_id,
                                              const ApplyOptions& options) {
  // Asked before locking, so that an unknown id does not create a lock file.
  if (auto exists = require_task(wiki, task_id); !exists) return base::fail(std::move(exists.error()));
  // Lives until the result of the run has been built, and is let go on failures too.
  auto lock = try_lock_task(wiki, task_id);
  if (!lock) return base::fail(std::move(lock.error()));
  return apply_locked_task(wiki, task_id, options);
}

base::WikiResult<WikiWorkflowTask> apply_locked_task(const WikiIndex& wiki, std::string_view task_id,
                                                     const ApplyOptions& options) {
  auto task = get_task_for_change(wiki, task_id);
  if (!task) return base::fail(std::move(task.error()));
  // PlanRun keeps references to the actions and options. Running it within this one expression
  // keeps a temporary action table alive until run() has returned; a named PlanRun would not.
  return PlanRun(wiki, std::move(*task), options.actions ? *options.actions : default_plan_actions(), options).run();
}

}  // namespace core::index::workflow
