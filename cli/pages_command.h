#pragma once
// The pages command: list, read, write, outline and get a page.
//
// Every subcommand but list checks its page path with validate_page_path
// before it creates a folder or opens the index, and reads page files only at
// the accepted path under the wiki root; write resolves its content (value,
// file, or standard input) even before that. Failures are returned unchanged
// (no added context, but "failed to read {file}" for an unreadable --file);
// nothing is printed after a failure.

#include <istream>
#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"
#include "cli/prepare_wiki.h"
#include "core/wiki_index.h"

namespace cli {

// Runs the subcommand against the wiki that prepare_wiki makes ready and
// prints its result to `out`; `pages write` without --content or --file reads
// its content from `in`.
[[nodiscard]] CliResult<void> run_pages_command(const Cli& cli, const PagesCommand& command, std::istream& in,
                                                std::ostream& out);

// The same with the wiki taken from `prepare` (called at most once, after the
// page path was accepted); tests pass an index of their own.
[[nodiscard]] CliResult<void> run_pages_command_with(bool json, const PagesCommand& command, const PrepareWiki& prepare,
                                                     std::istream& in, std::ostream& out);

}  // namespace cli
