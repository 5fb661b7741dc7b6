/*
 * Puts the command name in backquotes inside one fixed message.
 */
#include "cli/unavailable.h"

#include <string>

namespace cli {

CliError not_available(std::string_view command) {
  return CliError::message("the `" + std::string(command) + "` command is not available in this build");
}

}  // namespace cli
