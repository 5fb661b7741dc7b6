#pragma once
// Help, usage, version and usage-error texts generated from the command table.
//
// Help layout: the about text (top-level command only), the usage line, then
// the sections "Commands:", "Arguments:" and "Options:" with one entry per
// line; descriptions (environment variables, defaults, the parser's own
// entries) start in one column. Environment variables are shown by name only,
// never with their current values (one of them holds the API key).

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "cli/parse_exit.h"

namespace cli {

// The commands from the top-level one down to the command concerned.
using CommandPath = std::vector<const CommandDef*>;

// The file name the program was started under (last "/" part of argv[0]);
// the table's name when argv[0] is empty.
[[nodiscard]] std::string program_name(std::string_view argv0, std::string_view fallback);

// "--limit <LIMIT>", "--json": how messages name an option.
[[nodiscard]] std::string option_display(const OptionDef& option);
// "<QUERY>" for a required positional, "[QUESTION]" for an optional one.
[[nodiscard]] std::string positional_display(const PositionalDef& positional);

// "lumarq-cli search [OPTIONS] <QUERY>" (without "Usage: ").
[[nodiscard]] std::string render_usage(std::string_view program, const CommandPath& path);
// The full help text of the last command of the path, ending with a line feed.
[[nodiscard]] std::string render_help(std::string_view program, const CommandPath& path);

// Help of the last command of the path on the given stream with the status.
[[nodiscard]] ParseExit help_exit(std::string_view program, const CommandPath& path, ParseExit::Stream stream,
                                  int status);
// "error: <message>", the usage line of the path's last command and a hint to
// use --help, on standard error with status 2.
[[nodiscard]] ParseExit usage_error(std::string_view program, const CommandPath& path, std::string_view message);
// The command's name, a blank and its version ("lumarq-cli 1.0.0") on standard
// output with status 0.
[[nodiscard]] ParseExit version_exit(const CommandDef& command);

}  // namespace cli
