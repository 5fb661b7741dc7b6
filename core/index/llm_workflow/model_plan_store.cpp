/*
 * Swaps a task's plan for the model's on a single connection: save the plan, log the event, read
 * the row back, in that order. The first error returned from the lambda skips what follows and
 * leaves as message text. On success the caller gets the row as read, not the task it passed in.
 */
#include "core/index/llm_workflow/model_plan_store.h"

#include <optional>
#include <utility>

#include "core/index/workflow/task_store.h"

namespace core::index::llm_workflow {

tl::expected<records::WikiWorkflowTask, std::string> store_model_plan(const WikiIndex& wiki,
                                                                      const records::WikiWorkflowTask& task,
                                                                      const records::WikiWorkflowPlan& plan,
                                                                      std::string_view ready_message,
                                                                      records::json::JsonValue details) {
  constexpr auto kStatus = records::WikiWorkflowStatus::AwaitingConfirmation;
  // Filled by the lambda's last action, so it holds a task whenever `step` succeeded; the
  // dereference in the final return depends on that.
  std::optional<records::WikiWorkflowTask> stored;
  auto step = workflow::in_one_step(wiki, [&](sqlite::Connection& conn) -> base::WikiResult<void> {
    if (auto saved = workflow::save_task_plan(conn, task.id, plan, kStatus, false, wiki.clock().now_unix_seconds());
        !saved)
      return saved;
    if (auto logged = workflow::add_task_event(conn, task.id, kStatus, ready_message, std::move(details),
                                               wiki.clock().now_unix_seconds());
        !logged) {
      return logged;
    }
    auto read = workflow::get_task(conn, task.id);
    if (!read) return base::fail(std::move(read.error()));
    stored = std::move(*read);
    return {};
  });
  if (!step) return tl::unexpected(step.error().message());
  return std::move(*stored);
}

}  // namespace core::index::llm_workflow
