#pragma once
// workflows list / status / apply / cancel / resume.
//
// Not part of this build: every subcommand fails at once with the
// not-available error (unavailable.h) naming it, e.g. "workflows list",
// before any folder is created or the index opened.

#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"

namespace cli {

[[nodiscard]] CliResult<void> run_workflows_command(const Cli& cli, const WorkflowsCommand& command, std::ostream& out);

}  // namespace cli
