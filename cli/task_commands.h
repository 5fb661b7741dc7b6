#pragma once
// ingest and maintain: the commands that create persistent workflow tasks.
//
// maintain: the instructions (--instructions, --instructions-file or
// --instructions-stdin; may be absent), the wiki, then
// create_maintenance_workflow (a sync, or with --full-reindex a rebuild,
// before the health report) without applying, then the model step
// (plan_maintenance_with_llm); with --auto-apply the task is then applied; the
// task is printed (print_workflow_task).
//
// ingest: the file is imported first (run_import; its failure ends the
// command before anything else), then the instructions are read (so a
// failure there leaves the import in place), the wiki prepared and
// create_ingest_workflow called with the file as typed, the import's page
// and title guess and the import result as details, without applying; when
// the task has a source page the model step follows (plan_ingest_with_llm; no
// model call and no event without one); with --auto-apply the task is then
// applied; the task is printed.
//
// The model step replaces the task with the one it stored. Its failure does
// not fail the command: the task as created (its deterministic plan) goes
// on, and the event "LLM ingest planner failed; using deterministic plan"
// (or "LLM maintenance ...") with {"error": message} is recorded in the
// task's status; only a failure to record that event fails the command.
//
// Other failures pass up unchanged; nothing is printed after a failure.

#include <filesystem>
#include <functional>
#include <istream>
#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"
#include "cli/import_result.h"
#include "cli/prepare_wiki.h"
#include "core/index/llm_workflow/llm_completion.h"

namespace cli {

[[nodiscard]] CliResult<void> run_ingest(const Cli& cli, const WorkflowFileArgs& args, std::istream& in,
                                         std::ostream& out);
// How ingest imports its file: run_import in the program.
using ImportFile = std::function<CliResult<ImportResult>(const std::filesystem::path& path)>;
// run_ingest with the import, the wiki and the model given (tests).
[[nodiscard]] CliResult<void> run_ingest_with(bool json, const WorkflowFileArgs& args, const ImportFile& import_file,
                                              const PrepareWiki& prepare,
                                              const core::index::llm_workflow::LlmCompletion& complete,
                                              std::istream& in, std::ostream& out);

[[nodiscard]] CliResult<void> run_maintain(const Cli& cli, const MaintainArgs& args, std::istream& in,
                                           std::ostream& out);
// run_maintain with the wiki from `prepare` and the model reached through
// `complete` (tests).
[[nodiscard]] CliResult<void> run_maintain_with(bool json, const MaintainArgs& args, const PrepareWiki& prepare,
                                                const core::index::llm_workflow::LlmCompletion& complete,
                                                std::istream& in, std::ostream& out);

}  // namespace cli
