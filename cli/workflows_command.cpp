/*
 * Runs the workflows subcommands by matching each parsed alternative to a query and a printer.
 * std::visit picks the overload, which hands both to query_and_print together with the wiki
 * callback and the output. Apply, cancel and resume return the resulting task and share one
 * printer, while status first joins the task and its events into one value.
 */
#include "cli/workflows_command.h"

#include <utility>

#include "cli/output.h"
#include "cli/result_printers.h"
#include "core/index/workflow/plan_application.h"
#include "core/index/workflow/task_lifecycle.h"
#include "core/index/workflow/task_store.h"

namespace cli {
namespace {

namespace workflow = core::index::workflow;
using core::records::WikiWorkflowTask;
using core::records::json::JsonValue;

// The status view: the task and its events as one value tree.
core::base::WikiResult<JsonValue> task_with_events(const core::WikiIndex& wiki, const std::string& task_id) {
  // Looked up first, so a failed lookup ends with get_task's error and no events are read.
  auto task = workflow::get_task(wiki, task_id);
  if (!task) return core::base::fail(std::move(task.error()));
  auto events = workflow::list_task_events(wiki, task_id);
  if (!events) return core::base::fail(std::move(events.error()));
  JsonValue list = JsonValue::array();
  for (const auto& event : *events) list.push_back(core::records::wiki_workflow_event_to_json_value(event));
  JsonValue status = JsonValue::object();
  status.set("task", core::records::wiki_workflow_task_to_json_value(*task));
  status.set("events", std::move(list));
  return status;
}

// Holds references to the caller's callback and stream, so it must not outlive the visit it is
// created for.
struct WorkflowsDispatch {
  bool json;
  const PrepareWiki& prepare;
  std::ostream& out;

  // Shared by the overloads, so they differ only in query and printer; the forwarding keeps
  // temporary lambdas as rvalues.
  template <typename Query, typename Print>
  CliResult<void> run(Query&& query, Print&& print) const {
    return query_and_print(json, out, prepare, std::forward<Query>(query), std::forward<Print>(print));
  }

  CliResult<void> operator()(const WorkflowsList& args) const {
    return run([&](const core::WikiIndex& wiki) { return workflow::list_tasks(wiki, args.limit); },
               print_workflow_tasks);
  }
  CliResult<void> operator()(const WorkflowsStatus& args) const {
    return run([&](const core::WikiIndex& wiki) { return task_with_events(wiki, args.task_id); },
               print_task_with_events);
  }
  CliResult<void> operator()(const WorkflowsApply& args) const {
    // The query itself changes the task, and the task it returns is what gets printed.
    return run([&](const core::WikiIndex& wiki) { return workflow::apply_task(wiki, args.task_id); },
               print_workflow_task);
  }
  CliResult<void> operator()(const WorkflowsCancel& args) const {
    return run([&](const core::WikiIndex& wiki) { return workflow::cancel_task(wiki, args.task_id); },
               print_workflow_task);
  }
  CliResult<void> operator()(const WorkflowsResume& args) const {
    return run([&](const core::WikiIndex& wiki) { return workflow::resume_task(wiki, args.task_id); },
               print_workflow_task);
  }
};

}  // namespace

CliResult<void> run_workflows_command(const Cli& cli, const WorkflowsCommand& command, std::ostream& out) {
  return run_workflows_command_with(cli.json, command, prepare_wiki_at(cli.wiki_root), out);
}

CliResult<void> run_workflows_command_with(bool json, const WorkflowsCommand& command, const PrepareWiki& prepare,
                                           std::ostream& out) {
  // Each alternative of the command needs an overload above, or this call does not compile.
  return std::visit(WorkflowsDispatch{json, prepare, out}, command);
}

}  // namespace cli
