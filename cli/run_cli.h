#pragma once
// run_cli: runs one parsed command line. Installs the command line's model
// provider in the process-wide slot, then runs the subcommand, which prints
// its one result to `out`. `in` is standard input for the commands that read
// it. The subcommand finds the wiki root by --wiki-root, passed on exactly as
// typed (the root resolution trims it and takes a blank value for the
// default root), else by VESK_WIKI_ROOT (core::resolve_wiki_root); the
// environment is left as it is.
//
// Runs once per process (the provider slot and the opened index are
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
