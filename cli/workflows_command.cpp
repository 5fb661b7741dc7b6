#include "cli/workflows_command.h"

#include <array>
#include <string_view>

#include "cli/unavailable.h"

namespace cli {

CliResult<void> run_workflows_command(const Cli& /*cli*/, const WorkflowsCommand& command, std::ostream& /*out*/) {
  // In the order of the WorkflowsCommand alternatives.
  static constexpr std::array<std::string_view, std::variant_size_v<WorkflowsCommand>> kNames = {
      "workflows list", "workflows status", "workflows apply", "workflows cancel", "workflows resume"};
  return cli_fail(not_available(kNames[command.index()]));
}

}  // namespace cli
