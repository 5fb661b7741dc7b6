/*
 * Takes ingest and maintain from their arguments to a stored workflow task, through the model
 * step, to the printed result. The two short entry functions bind the real import, wiki and model;
 * their _with counterparts hold the sequence, so tests can supply their own. The task is created
 * unapplied, goes through plan_with_model (for ingest only when it has a source page) and then
 * apply_when_asked, each stage working on the task the previous one returned. Stages share no wiki
 * pointer: each calls `prepare` for its own. A planner error falls back to the created task, while
 * other errors end the sequence before anything is printed.
 */
#include "cli/task_commands.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "cli/result_printers.h"
#include "cli/run_import.h"
#include "cli/text_input.h"
#include "core/index/llm_workflow/ingest_planner.h"
#include "core/index/llm_workflow/maintenance_planner.h"
#include "core/index/workflow/ingest_workflow.h"
#include "core/index/workflow/maintenance_workflow.h"
#include "core/index/workflow/plan_application.h"
#include "core/index/workflow/task_store.h"
#include "core/llm_provider.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

namespace llm_workflow = core::index::llm_workflow;
namespace workflow = core::index::workflow;
using core::records::WikiWorkflowTask;

using PlannerResult = tl::expected<WikiWorkflowTask, std::string>;

// The task after the model step: the planner's task, or on its failure the
// task as created with `failed_message` recorded on it.
CliResult<WikiWorkflowTask> plan_with_model(const PrepareWiki& prepare, const WikiWorkflowTask& task,
                                            std::string_view failed_message,
                                            const std::function<PlannerResult(const core::WikiIndex&)>& plan) {
  auto wiki = prepare();
  if (!wiki) return cli_fail(std::move(wiki.error()));
  auto planned = plan(**wiki);
  if (planned) return std::move(*planned);
  // Prepared again, so the event is written through a new result of `prepare` and not the pointer
  // obtained before the model call. A maintain run with a failing planner and --auto-apply
  // therefore prepares four times: for the task, the model step, this event and the application.
  wiki = prepare();
  if (!wiki) return cli_fail(std::move(wiki.error()));
  core::records::json::JsonValue details = core::records::json::JsonValue::object();
  details.set("error", std::move(planned.error()));
  // Passing the task's own status keeps the failure from looking like a change of state: after the
  // created and plan ready events, a maintenance task gets this one as its third, still
  // awaiting_confirmation.
  auto logged = lift(workflow::add_task_event(**wiki, task.id, task.status, failed_message, std::move(details)));
  if (!logged) return cli_fail(std::move(logged.error()));
  return task;
}

// The task as the flow ends with it: applied with --auto-apply, else as it is.
CliResult<WikiWorkflowTask> apply_when_asked(bool auto_apply, const PrepareWiki& prepare, WikiWorkflowTask task) {
  if (!auto_apply) return task;
  auto wiki = prepare();
  if (!wiki) return cli_fail(std::move(wiki.error()));
  // Only the id goes in, and the task that comes back replaces the one held here, so the printed
  // line shows the outcome of the application.
  return lift(workflow::apply_task(**wiki, task.id));
}

}  // namespace

CliResult<void> run_ingest(const Cli& cli, const WorkflowFileArgs& args, std::istream& in, std::ostream& out) {
  // Capturing `cli` by reference holds because the callback is called only while run_ingest_with
  // runs.
  const ImportFile import_file = [&](const std::filesystem::path& path) { return run_import(cli.wiki_root, path); };
  return run_ingest_with(cli.json, args, import_file, prepare_wiki_at(cli.wiki_root), core::call_llm_provider, in, out);
}

CliResult<void> run_ingest_with(bool json, const WorkflowFileArgs& args, const ImportFile& import_file,
                                const PrepareWiki& prepare, const llm_workflow::LlmCompletion& complete,
                                std::istream& in, std::ostream& out) {
  auto imported = import_file(args.path);
  if (!imported) return cli_fail(std::move(imported.error()));
  auto instructions = resolve_text_input(args.instructions, args.instructions_file, args.instructions_stdin, in);
  if (!instructions) return cli_fail(std::move(instructions.error()));
  auto wiki = prepare();
  if (!wiki) return cli_fail(std::move(wiki.error()));
  workflow::IngestWorkflowRequest request;
  request.source_path = core::path_to_display(args.path);
  request.source_page = imported->page_id;
  request.title = imported->title_guess;
  // Copied, not moved, because the planner is given the same optional further down. It is empty
  // when no source of instructions was named.
  request.instructions = *instructions;
  request.import_details = import_result_to_json_value(*imported);
  // Stays false even with --auto-apply: applying at creation would act on the plan before the
  // model step could replace it.
  request.auto_apply = false;
  auto created = lift(workflow::create_ingest_workflow(**wiki, std::move(request)));
  if (!created) return cli_fail(std::move(created.error()));

  WikiWorkflowTask planned = std::move(*created);
  // Without a source page the created task goes straight on to apply_when_asked, and the wiki has
  // been prepared just once by then.
  if (const std::optional<std::string> source_page = planned.source_page) {
    auto step =
        plan_with_model(prepare, planned, llm_workflow::kIngestPlannerFailedMessage, [&](const core::WikiIndex& index) {
          return llm_workflow::plan_ingest_with_llm(index, planned, *source_page, *instructions, complete);
        });
    if (!step) return cli_fail(std::move(step.error()));
    // Assigned only after the step has returned, since the callback and plan_with_model both refer
    // to `planned` while they run.
    planned = std::move(*step);
  }
  auto task = apply_when_asked(args.auto_apply, prepare, std::move(planned));
  if (!task) return cli_fail(std::move(task.error()));
  return print_workflow_task(json, *task, out);
}

CliResult<void> run_maintain(const Cli& cli, const MaintainArgs& args, std::istream& in, std::ostream& out) {
  return run_maintain_with(cli.json, args, prepare_wiki_at(cli.wiki_root), core::call_llm_provider, in, out);
}

CliResult<void> run_maintain_with(bool json, const MaintainArgs& args, const PrepareWiki& prepare,
                                  const llm_workflow::LlmCompletion& complete, std::istream& in, std::ostream& out) {
  // Read before the wiki is prepared, so unreadable instructions end the command before a task
  // exists.
  auto instructions = resolve_text_input(args.instructions, args.instructions_file, args.instructions_stdin, in);
  if (!instructions) return cli_fail(std::move(instructions.error()));
  auto wiki = prepare();
  if (!wiki) return cli_fail(std::move(wiki.error()));
  workflow::MaintenanceWorkflowRequest request;
  request.instructions = *instructions;
  request.auto_apply = false;
  request.full_reindex = args.full_reindex;
  auto created = lift(workflow::create_maintenance_workflow(**wiki, std::move(request)));
  if (!created) return cli_fail(std::move(created.error()));

  // A reference into `created`, not a copy, so `created` must not be moved from until the model
  // step has returned.
  const WikiWorkflowTask& task_as_created = *created;
  auto planned = plan_with_model(
      prepare, task_as_created, llm_workflow::kMaintenancePlannerFailedMessage, [&](const core::WikiIndex& index) {
        return llm_workflow::plan_maintenance_with_llm(index, task_as_created, *instructions, complete);
      });
  if (!planned) return cli_fail(std::move(planned.error()));
  auto task = apply_when_asked(args.auto_apply, prepare, std::move(*planned));
  if (!task) return cli_fail(std::move(task.error()));
  return print_workflow_task(json, *task, out);
}

}  // namespace cli
