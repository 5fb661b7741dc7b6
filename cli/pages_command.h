#pragma once
// The pages command: list, read, outline and get a page. `pages write` is not
// part of this build and fails with the not-available error.
//
// Every subcommand but list checks its page path with validate_page_path
// before it creates a folder or opens the index, and reads page files only at
// the accepted path under the wiki root. Failures are returned unchanged
// (no added context); nothing is printed after a failure.

#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"
#include "cli/prepare_wiki.h"
#include "core/wiki_index.h"

namespace cli {

// Runs the subcommand against the wiki that prepare_wiki makes ready and
// prints its result to `out`.
[[nodiscard]] CliResult<void> run_pages_command(const Cli& cli, const PagesCommand& command, std::ostream& out);

// The same with the wiki taken from `prepare` (called at most once, after the
// page path was accepted); tests pass an index of their own.
[[nodiscard]] CliResult<void> run_pages_command_with(bool json, const PagesCommand& command, const PrepareWiki& prepare,
                                                     std::ostream& out);

}  // namespace cli
