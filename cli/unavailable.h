#pragma once
// The error of a subcommand that parses but whose handler is not part of this
// build (page writes, import, workflows and the model-assisted commands).

#include <string_view>

#include "cli/cli_error.h"

namespace cli {

// "the `{command}` command is not available in this build", e.g. command
// "pages write".
CliError not_available(std::string_view command);

}  // namespace cli
