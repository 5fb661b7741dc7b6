#pragma once
// import: copies an outside file into the wiki, extracts its page and
// indexes it (run_import.h), then prints the ImportResult. A failure of the
// import is the command's error, unchanged.

#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"

namespace cli {

[[nodiscard]] CliResult<void> run_import_command(const Cli& cli, const FileArg& args, std::ostream& out);

}  // namespace cli
