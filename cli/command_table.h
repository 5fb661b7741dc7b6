#pragma once
// The command-line definition as one table: the top-level command with its
// global options, the subcommands in declaration order, and for each command
// its options and positional arguments. The matcher (arg_matcher.h), the help
// texts (help_text.h) and the usage errors are all driven by this table; the
// names, value names, defaults and environment variables are user-visible.

#include <string_view>
#include <vector>

namespace cli {

// How an option, a positional or an environment value is read.
enum class ValueKind {
  kFlag,      // no value on the command line; "true" or "false" from the environment
  kText,      // UTF-8 text
  kPath,      // any bytes, taken as given
  kU32,       // parse_u32
  kF32,       // parse_f32
  kProperty,  // UTF-8 text cut by split_property
};

struct OptionDef {
  std::string_view name;  // long name without "--"; also the lookup key
  char short_name = 0;    // 0: none
  ValueKind kind = ValueKind::kFlag;
  std::string_view value_name;                   // shown as <VALUE_NAME>; empty for flags
  std::string_view default_value;                // applied when absent (and no environment value)
  std::string_view env;                          // fallback variable; empty: none
  bool repeatable = false;                       // otherwise a second occurrence is a usage error
  std::vector<std::string_view> conflicts_with;  // names of options of the same command
};

struct PositionalDef {
  std::string_view value_name;
  ValueKind kind = ValueKind::kText;
  bool required = true;
};

struct CommandDef {
  std::string_view name;
  std::string_view about;    // the top-level command only
  std::string_view version;  // the top-level command only
  // On the top-level command: the global options, accepted before or after
  // the subcommand at any depth and listed in every command's help.
  std::vector<OptionDef> options;
  std::vector<PositionalDef> positionals;
  // Non-empty: one of them is required, and a `help` subcommand is added.
  std::vector<CommandDef> subcommands;

  [[nodiscard]] const CommandDef* find_subcommand(std::string_view sub_name) const;
  [[nodiscard]] const OptionDef* find_option(std::string_view long_name) const;
  [[nodiscard]] const OptionDef* find_short(char short_name) const;
};

// The whole definition: top-level command, global options, then the sixteen
// subcommands (build_subcommands). Reads no environment.
[[nodiscard]] CommandDef build_cli_command();
void build_subcommands(CommandDef& root);

}  // namespace cli
