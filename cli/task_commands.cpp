#include "cli/task_commands.h"

#include <utility>

#include "cli/free_text.h"
#include "cli/result_printers.h"
#include "cli/run_import.h"
#include "core/index/workflow/ingest_workflow.h"
#include "core/index/workflow/maintenance_workflow.h"
#include "core/index/workflow/plan_application.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

namespace workflow = core::index::workflow;
using core::records::WikiWorkflowTask;

// The task as the flow ends with it: applied with --auto-apply, else as it is.
CliResult<WikiWorkflowTask> apply_when_asked(bool auto_apply, const PrepareWiki& prepare, WikiWorkflowTask task) {
  if (!auto_apply) return task;
  auto wiki = prepare();
  if (!wiki) return cli_fail(std::move(wiki.error()));
  return lift(workflow::apply_task(**wiki, task.id));
}

}  // namespace

CliResult<void> run_ingest(const Cli& cli, const WorkflowFileArgs& args, std::istream& in, std::ostream& out) {
  return run_ingest_with(cli.json, args, run_import, prepare_wiki, in, out);
}

CliResult<void> run_ingest_with(bool json, const WorkflowFileArgs& args, const ImportFile& import_file,
                                const PrepareWiki& prepare, std::istream& in, std::ostream& out) {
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
  request.instructions = std::move(*instructions);
  request.import_details = import_result_to_json_value(*imported);
  request.auto_apply = false;
  auto created = lift(workflow::create_ingest_workflow(**wiki, std::move(request)));
  if (!created) return cli_fail(std::move(created.error()));

  auto task = apply_when_asked(args.auto_apply, prepare, std::move(*created));
  if (!task) return cli_fail(std::move(task.error()));
  return print_workflow_task(json, *task, out);
}

CliResult<void> run_maintain(const Cli& cli, const MaintainArgs& args, std::istream& in, std::ostream& out) {
  return run_maintain_with(cli.json, args, prepare_wiki, in, out);
}

CliResult<void> run_maintain_with(bool json, const MaintainArgs& args, const PrepareWiki& prepare, std::istream& in,
                                  std::ostream& out) {
  auto instructions = resolve_text_input(args.instructions, args.instructions_file, args.instructions_stdin, in);
  if (!instructions) return cli_fail(std::move(instructions.error()));
  auto wiki = prepare();
  if (!wiki) return cli_fail(std::move(wiki.error()));
  workflow::MaintenanceWorkflowRequest request;
  request.instructions = std::move(*instructions);
  request.auto_apply = false;
  request.full_reindex = args.full_reindex;
  auto created = lift(workflow::create_maintenance_workflow(**wiki, std::move(request)));
  if (!created) return cli_fail(std::move(created.error()));

  auto task = apply_when_asked(args.auto_apply, prepare, std::move(*created));
  if (!task) return cli_fail(std::move(task.error()));
  return print_workflow_task(json, *task, out);
}

}  // namespace cli
