#pragma once
// The commands that read the index through one query each: stats,
// backlinks, graph, review and health. Each prepares the wiki with `prepare`
// (prepare_wiki in the program: folders and the process-wide index), runs
// its query and prints the record with its printer (result_printers.h). Every error passes up unchanged: the folder
// creation's system error, the index open failure, the query's WikiError, a
// failed write.

#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"
#include "cli/prepare_wiki.h"

namespace cli {

[[nodiscard]] CliResult<void> run_stats(bool json, const PrepareWiki& prepare, std::ostream& out);
// The target is used exactly as typed.
[[nodiscard]] CliResult<void> run_backlinks(bool json, const TargetArgs& args, const PrepareWiki& prepare,
                                            std::ostream& out);
// Without --neighbors the graph of --scope (depth and limit unused); with it
// the neighbourhood of that node with depth and limit (the scope unused).
[[nodiscard]] CliResult<void> run_graph(bool json, const GraphArgs& args, const PrepareWiki& prepare,
                                        std::ostream& out);
// The --status text is passed on unchecked.
[[nodiscard]] CliResult<void> run_review(bool json, const ReviewArgs& args, const PrepareWiki& prepare,
                                         std::ostream& out);
[[nodiscard]] CliResult<void> run_health(bool json, const PrepareWiki& prepare, std::ostream& out);

}  // namespace cli
