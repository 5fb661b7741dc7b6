/*
 * Hands the wiki root and the file's path to run_import; a failed import returns before anything
 * is printed.
 */
#include "cli/import_command.h"

#include "cli/result_printers.h"
#include "cli/run_import.h"

namespace cli {

CliResult<void> run_import_command(const Cli& cli, const FileArg& args, std::ostream& out) {
  auto result = run_import(cli.wiki_root, args.path);
  if (!result) return cli_fail(std::move(result.error()));
  return print_import_result(cli.json, *result, out);
}

}  // namespace cli
