/*
 * Builds the version line on the first call and keeps it in a static string, so the returned view
 * stays valid.
 */
#include "cli/app_info.h"

namespace cli {

std::string_view version_line() {
  static const std::string line = std::string(kProgramName) + " " + std::string(kProgramVersion);
  return line;
}

}  // namespace cli
