#pragma once
// The model-assisted commands: ask (an answer from wiki citations), ingest
// (import a file into an ingest workflow task) and maintain (a maintenance
// workflow task). Standard input is passed in for their free-text inputs
// (free_text.h).
//
// Not part of this build: each fails at once with the not-available error
// (unavailable.h) for "ask", "ingest" or "maintain"; no input is read, no
// folder created, no index opened and no model called.

#include <istream>
#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"

namespace cli {

[[nodiscard]] CliResult<void> run_ask(const Cli& cli, const AskArgs& args, std::istream& in, std::ostream& out);
[[nodiscard]] CliResult<void> run_ingest(const Cli& cli, const WorkflowFileArgs& args, std::istream& in,
                                         std::ostream& out);
[[nodiscard]] CliResult<void> run_maintain(const Cli& cli, const MaintainArgs& args, std::istream& in,
                                           std::ostream& out);

}  // namespace cli
