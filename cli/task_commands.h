#pragma once
// ingest and maintain: the commands that create persistent workflow tasks.
//
// maintain: the instructions (--instructions, --instructions-file or
// --instructions-stdin; may be absent), the wiki, then
// create_maintenance_workflow (a sync, or with --full-reindex a rebuild,
// before the health report) without applying; with --auto-apply the task is
// then applied; the task is printed (print_workflow_task).
//
// ingest is not part of this build: it fails at once with the not-available
// error (unavailable.h); nothing is read, created or opened.
//
// Failures pass up unchanged; nothing is printed after a failure.

#include <istream>
#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"
#include "cli/prepare_wiki.h"

namespace cli {

[[nodiscard]] CliResult<void> run_ingest(const Cli& cli, const WorkflowFileArgs& args, std::istream& in,
                                         std::ostream& out);

[[nodiscard]] CliResult<void> run_maintain(const Cli& cli, const MaintainArgs& args, std::istream& in,
                                           std::ostream& out);
// run_maintain with the wiki from `prepare` (tests).
[[nodiscard]] CliResult<void> run_maintain_with(bool json, const MaintainArgs& args, const PrepareWiki& prepare,
                                                std::istream& in, std::ostream& out);

}  // namespace cli
