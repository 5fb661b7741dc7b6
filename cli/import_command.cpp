#include "cli/import_command.h"

#include "cli/unavailable.h"

namespace cli {

CliResult<void> run_import_command(const Cli& /*cli*/, const FileArg& /*args*/, std::ostream& /*out*/) {
  return cli_fail(not_available("import"));
}

}  // namespace cli
