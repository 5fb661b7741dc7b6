#pragma once
// workflows list / status / apply / cancel / resume: the stored ingest and
// maintenance tasks.
//
// Every subcommand prepares the wiki (folders, index) and calls the task
// operation of core/index/workflow; their failures pass up unchanged (an
// unknown id: "other: wiki workflow task not found: {id}"). Output: list
// prints the tasks (JSON array, or one summary line each), status the
// object {"events": [...], "task": {...}} (keys sorted) or the summary line
// and one "{id}\t{status}\t{message}" line per event, apply, cancel and
// resume the task afterwards (result_printers.h).

#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"
#include "cli/prepare_wiki.h"

namespace cli {

[[nodiscard]] CliResult<void> run_workflows_command(const Cli& cli, const WorkflowsCommand& command, std::ostream& out);

// The same with the wiki taken from `prepare`; tests pass an index of their own.
[[nodiscard]] CliResult<void> run_workflows_command_with(bool json, const WorkflowsCommand& command,
                                                         const PrepareWiki& prepare, std::ostream& out);

}  // namespace cli
