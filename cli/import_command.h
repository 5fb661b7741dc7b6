#pragma once
// import: copies an outside file into the wiki and indexes its extracted page.
//
// Not part of this build: fails at once with the not-available error
// (unavailable.h) for "import"; nothing is read, created or opened.

#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"

namespace cli {

[[nodiscard]] CliResult<void> run_import_command(const Cli& cli, const FileArg& args, std::ostream& out);

}  // namespace cli
