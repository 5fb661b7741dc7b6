#pragma once
// CapabilitiesReport: the machine-readable description printed by
// capabilities, with one CommandInfo per subcommand. Written only; field
// names are JSON keys.

#include <string>
#include <vector>

#include "cli/app_info.h"
#include "core/records/record_json.h"

namespace cli {

struct CommandInfo {
  std::string name;  // "pages list/read/write/outline/get" for pages
  std::string description;
  bool mutates_wiki = false;  // may write the wiki's files or index
};

struct CapabilitiesReport {
  std::string name{kProgramName};
  std::string version{kProgramVersion};
  std::string wiki_root;                  // as resolved; nothing is opened
  std::vector<CommandInfo> commands;      // in subcommand order
  bool json_errors = true;                // with --json a failure writes the ErrorReport object
  std::vector<std::string> stdin_inputs;  // command forms reading standard input, e.g. "ask --stdin"
  std::vector<std::string> llm_env;       // environment variables of the LLM options
};

// serialize_command_info, command_info_to_json_value.
LUMARQ_JSON_RECORD_WRITER(CommandInfo, command_info)
// serialize_capabilities_report, capabilities_report_to_json_value.
LUMARQ_JSON_RECORD_WRITER(CapabilitiesReport, capabilities_report)

}  // namespace cli
