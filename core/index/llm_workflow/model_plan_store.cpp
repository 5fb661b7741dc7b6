#include "core/index/llm_workflow/model_plan_store.h"

#include <utility>

#include "core/index/workflow/task_store.h"

namespace core::index::llm_workflow {
namespace {

// The failure of a step after the model's plan was stored, with the task's
// own plan put back first.
tl::unexpected<std::string> fail_after_store(const WikiIndex& wiki, const records::WikiWorkflowTask& task,
                                             const base::WikiError& error) {
  std::string message = error.message();
  auto restored = workflow::save_task_plan(wiki, task.id, task.plan, task.status, task.auto_apply);
  if (!restored) message += "; the deterministic plan could not be restored: " + restored.error().message();
  return tl::unexpected(std::move(message));
}

}  // namespace

tl::expected<records::WikiWorkflowTask, std::string> store_model_plan(const WikiIndex& wiki,
                                                                      const records::WikiWorkflowTask& task,
                                                                      const records::WikiWorkflowPlan& plan,
                                                                      std::string_view ready_message,
                                                                      records::json::JsonValue details) {
  constexpr auto kStatus = records::WikiWorkflowStatus::AwaitingConfirmation;
  // A failed save leaves the row as it was: nothing to put back.
  if (auto saved = workflow::save_task_plan(wiki, task.id, plan, kStatus, false); !saved) {
    return tl::unexpected(saved.error().message());
  }
  if (auto logged = workflow::add_task_event(wiki, task.id, kStatus, ready_message, std::move(details)); !logged) {
    return fail_after_store(wiki, task, logged.error());
  }
  auto stored = workflow::get_task(wiki, task.id);
  if (!stored) return fail_after_store(wiki, task, stored.error());
  return std::move(*stored);
}

}  // namespace core::index::llm_workflow
