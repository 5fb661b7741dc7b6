#include "cli/llm_commands.h"

#include "cli/unavailable.h"

namespace cli {

CliResult<void> run_ask(const Cli& /*cli*/, const AskArgs& /*args*/, std::istream& /*in*/, std::ostream& /*out*/) {
  return cli_fail(not_available("ask"));
}

CliResult<void> run_ingest(const Cli& /*cli*/, const WorkflowFileArgs& /*args*/, std::istream& /*in*/,
                           std::ostream& /*out*/) {
  return cli_fail(not_available("ingest"));
}

CliResult<void> run_maintain(const Cli& /*cli*/, const MaintainArgs& /*args*/, std::istream& /*in*/,
                             std::ostream& /*out*/) {
  return cli_fail(not_available("maintain"));
}

}  // namespace cli
