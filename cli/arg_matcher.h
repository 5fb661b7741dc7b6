#pragma once
// The table-driven matcher: walks the process arguments against the command
// table, left to right, and collects typed values per command, or stops with
// help, the version or a usage error.
//
// Rules (user-visible):
// - "--name VALUE" and "--name=VALUE"; "-x VALUE", "-xVALUE" and "-x=VALUE" for
//   options with a short form. The next argument is taken as the value
//   whatever it looks like. A flag given "=VALUE" is an error.
// - A lone "--" makes every later argument a positional value.
// - The top-level options are global: accepted at any depth and recorded on
//   the top-level match.
// - "-h"/"--help" anywhere prints the help of the command reached so far to
//   standard output (status 0); "-V"/"--version" only on a command with a
//   version (the top-level one), i.e. before the subcommand.
// - `help [NAME]...` on a command with subcommands prints the named help.
// - A command with subcommands given no argument of its own prints its help to
//   standard error (status 2); given only options, it is a usage error.
// - Options may appear once unless repeatable; conflicting options, missing
//   required positionals and bad values are usage errors.
// - After matching, absent options take their environment variable (same
//   checks as a command-line value; a flag's variable must be "true" or
//   "false"), then their default.
// The first error met wins; help and version met before an error win over it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "cli/arg_values.h"
#include "cli/command_table.h"
#include "cli/env_source.h"
#include "cli/parse_exit.h"

namespace cli {

// A matched value: bool for flags, std::string for text and path values,
// std::uint32_t, float, or PropertyArg, as the definition's ValueKind says.
using ArgValue = std::variant<bool, std::string, std::uint32_t, float, PropertyArg>;

struct OptionMatch {
  const OptionDef* def = nullptr;
  ArgValue value;
};

// The match of one command. Points into the CommandDef it was matched
// against, which must outlive it.
struct CommandMatch {
  const CommandDef* def = nullptr;
  std::vector<OptionMatch> options;   // command-line order, then environment values and defaults
  std::vector<ArgValue> positionals;  // in order; optional positionals may be missing

  // The first value of the option, or nullptr when it is absent.
  [[nodiscard]] const ArgValue* find(std::string_view option_name) const;
  // Every value of the option in command-line order.
  [[nodiscard]] std::vector<const ArgValue*> find_all(std::string_view option_name) const;
};

struct ArgMatches {
  std::string program;             // file name the program was started under
  std::vector<CommandMatch> path;  // [0] the top-level command (with the global options), then each subcommand
};

// Matches `args` (args[0] is the program path and is not matched). The
// returned matches point into `root`.
[[nodiscard]] tl::expected<ArgMatches, ParseExit> match_args(const CommandDef& root, std::span<const std::string> args,
                                                             const EnvSource& env);

}  // namespace cli
