#pragma once
// run_cli: runs one parsed command line. Stores --wiki-root in VESK_WIKI_ROOT
// (exactly as typed; the root resolution trims it and treats a blank value as
// absent), installs the command line's model provider in the process-wide
// slot, then runs the subcommand, which prints its one result to `out`.
// `in` is standard input for the commands that read it.
//
// Runs once per process (the environment variable and the provider slot are
// process-wide). Returns the first failing step's error chain; nothing is
// printed after a failure. The only context added here is
// kInitDirsContext, on init's own folder creation.

#include <istream>
#include <ostream>
#include <string_view>

#include "cli/cli_args.h"
#include "cli/cli_error.h"

namespace cli {

inline constexpr std::string_view kInitDirsContext = "failed to create wiki directories";

[[nodiscard]] CliResult<void> run_cli(const Cli& cli, std::istream& in, std::ostream& out);

}  // namespace cli
