#include "core/index/workflow/plan_application.h"

#include <algorithm>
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

bool is_manual_result(const JsonValue& result) {
  const JsonValue* manual = result.find("manual");
  return manual != nullptr && manual->is_bool() && manual->as_bool();
}

// One run over a task read for change, with its running report.
class PlanRun {
 public:
  PlanRun(const WikiIndex& wiki, WikiWorkflowTask task, const PlanActions& actions)
      : wiki_(wiki), task_(std::move(task)), actions_(actions), report_(task_.report) {}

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

    task_.report = report_;
    if (auto moved = move_to(WikiWorkflowStatus::Verifying, "Workflow verification started", std::nullopt); !moved) {
      return base::fail(std::move(moved.error()));
    }
    auto health = query::health_report(wiki_);
    if (!health) return base::fail(std::move(health.error()));

    report_.health_after = std::move(*health);
    report_.pages_changed.assign(changed_pages_.begin(), changed_pages_.end());
    report_.skipped = static_cast<uint64_t>(
        std::count_if(task_.plan.operations.begin(), task_.plan.operations.end(),
                      [](const WikiWorkflowOperation& op) { return op.status == WikiWorkflowStepStatus::Skipped; }));
    task_.report = report_;
    task_.error.reset();
    const WikiWorkflowStatus settled =
        report_.failed != 0 ? WikiWorkflowStatus::Partial : WikiWorkflowStatus::Completed;
    if (auto moved = move_to(settled, "Workflow completed", records::json::to_json_value(task_.report)); !moved) {
      return base::fail(std::move(moved.error()));
    }
    return std::move(task_);
  }

 private:
  // Sets the status, saves, then logs the event.
  base::WikiResult<void> move_to(WikiWorkflowStatus status, std::string_view message,
                                 std::optional<JsonValue> details) {
    task_.status = status;
    if (auto saved = save(); !saved) return saved;
    return add_task_event(wiki_, task_.id, status, message, std::move(details));
  }

  base::WikiResult<void> save() {
    task_.updated_at = wiki_.clock().now_unix_seconds();
    return save_task(wiki_, task_);
  }

  enum class RunEnd { AllRun, Cancelled };

  // Runs the pending operations in order until the end of the plan or until
  // a cancel asks the run to stop.
  base::WikiResult<RunEnd> apply_pending() {
    const CancelWatch cancel(wiki_, task_.id);
    const auto pending = static_cast<size_t>(
        std::count_if(task_.plan.operations.begin(), task_.plan.operations.end(),
                      [](const WikiWorkflowOperation& op) { return op.status == WikiWorkflowStepStatus::Pending; }));
    const size_t group = std::max<size_t>(1, (pending + kSaveGroups - 1) / kSaveGroups);
    size_t unsaved = 0;
    for (WikiWorkflowOperation& op : task_.plan.operations) {
      if (op.status != WikiWorkflowStepStatus::Pending) continue;
      if (cancel.requested()) return RunEnd::Cancelled;
      const auto action = actions_.find(op.action);
      const bool rerun_harmless = action == actions_.end() || action->second.rerun_harmless;
      auto result = action == actions_.end() ? base::WikiResult<JsonValue>(base::fail(base::WikiError::other(
                                                   fmt::format("unsupported workflow operation: {}", op.action))))
                                             : action->second.run(wiki_, WikiWorkflowOperation(op));
      auto logged = record_outcome(op, std::move(result));
      ++unsaved;
      if (!logged) {
        // Keep the outcomes that are known, above all a block write's.
        task_.report = report_;
        (void)save();
        return base::fail(std::move(logged.error()));
      }
      if (!rerun_harmless || unsaved >= group) {
        task_.report = report_;
        if (auto saved = save(); !saved) return base::fail(std::move(saved.error()));
        unsaved = 0;
      }
    }
    return RunEnd::AllRun;
  }

  // Puts the outcome into the operation and the running report and logs it.
  base::WikiResult<void> record_outcome(WikiWorkflowOperation& op, base::WikiResult<JsonValue> result) {
    if (!result) {
      const std::string text = result.error().message();
      op.status = WikiWorkflowStepStatus::Failed;
      op.error = text;
      ++report_.failed;
      report_.messages.push_back(fmt::format("{}: {}", op.title, text));
      JsonValue details = JsonValue::object();
      details.set("error", text);
      return add_task_event(wiki_, task_.id, WikiWorkflowStatus::Applying, fmt::format("Failed: {}", op.title),
                            std::move(details));
    }
    if (is_manual_result(*result)) {
      op.status = WikiWorkflowStepStatus::Skipped;
      op.result = *result;
      return add_task_event(wiki_, task_.id, WikiWorkflowStatus::Applying,
                            fmt::format("Recorded manual recommendation: {}", op.title), std::move(*result));
    }
    op.status = WikiWorkflowStepStatus::Applied;
    op.result = *result;
    if (const JsonValue* page = result->find("page"); page != nullptr && page->is_string()) {
      changed_pages_.insert(page->as_string());
    }
    ++report_.applied;
    return add_task_event(wiki_, task_.id, WikiWorkflowStatus::Applying, fmt::format("Applied: {}", op.title),
                          std::move(*result));
  }

  const WikiIndex& wiki_;
  WikiWorkflowTask task_;
  const PlanActions& actions_;
  records::WikiWorkflowReport report_;
  std::set<std::string> changed_pages_;
};

}  // namespace

base::WikiResult<WikiWorkflowTask> apply_task(const WikiIndex& wiki, std::string_view task_id,
                                              const ApplyOptions& options) {
  if (auto exists = require_task(wiki, task_id); !exists) return base::fail(std::move(exists.error()));
  auto lock = try_lock_task(wiki, task_id);
  if (!lock) return base::fail(std::move(lock.error()));
  return apply_locked_task(wiki, task_id, options);
}

base::WikiResult<WikiWorkflowTask> apply_locked_task(const WikiIndex& wiki, std::string_view task_id,
                                                     const ApplyOptions& options) {
  auto task = get_task_for_change(wiki, task_id);
  if (!task) return base::fail(std::move(task.error()));
  return PlanRun(wiki, std::move(*task), options.actions ? *options.actions : default_plan_actions()).run();
}

}  // namespace core::index::workflow
