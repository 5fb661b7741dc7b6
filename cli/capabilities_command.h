#pragma once
// capabilities: describes the tool to programs that drive it. The only
// command that creates no folder and opens no index: it resolves the wiki
// root and nothing else. The commands (name, description, whether they
// change the wiki), the standard-input forms and the LLM environment
// variables come from the command-line definition (command_table.h): the
// commands and variables in its order, the standard-input forms in the order
// their entries give.

#include <ostream>
#include <string>

#include "cli/capabilities_report.h"
#include "cli/cli_error.h"
#include "core/wiki_root.h"

namespace cli {

// The report for the wiki root that --wiki-root (`wiki_root`, as typed) or
// the environment names (core::resolve_wiki_root). Fails only when no root
// can be resolved (the operating-system error, e.g. "Could not find home
// directory").
[[nodiscard]] CliResult<CapabilitiesReport> build_capabilities(const core::RootOverride& wiki_root = std::nullopt);

// The text form: "{name} {version}", "wiki_root={}", then "{name}\t{description}"
// per command; joined by line feeds, none at the end.
[[nodiscard]] std::string capabilities_text(const CapabilitiesReport& report);

// Writes the report as pretty JSON or as the text form, then one line feed.
[[nodiscard]] CliResult<void> print_capabilities(bool json, const CapabilitiesReport& report, std::ostream& out);

}  // namespace cli
