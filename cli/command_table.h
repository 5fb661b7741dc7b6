#pragma once
// The command-line definition as one table: the top-level command with its
// global options, the subcommands in declaration order, and for each command
// its options and positional arguments. The matcher (arg_matcher.h), the help
// texts (help_text.h) and the usage errors are all driven by this table; the
// names, value names, defaults and environment variables are user-visible.
//
// Each subcommand's entry also says what the program makes of it: the
// builder that turns its match into its record of cli_args.h (parse_cli.h),
// and what capabilities reports of it (capabilities_command.h): its
// description, whether it changes the wiki, and the form in which it reads
// standard input. The help shows none of these. A new command is an entry
// here, its record in cli_args.h, its handler and its case in run_cli's
// dispatch.

#include <string_view>
#include <vector>

#include "cli/cli_args.h"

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

class ArgReader;  // arg_reader.h

// Turns the match of a command without subcommands into the parsed command.
// Reads only through `reader`, which records a value the match lacks.
using BuildCommand = CliCommand (*)(const ArgReader& reader);

// A command-line form that reads standard input, as capabilities lists it.
struct StdinInput {
  std::string_view form;  // e.g. "ask --stdin"; empty: the command reads none
  // The form's place in capabilities' list, which does not follow the
  // table ("ask --stdin" comes before "pages write <page>").
  int place = 0;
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
  // Every command without subcommands has one (but the top-level command).
  BuildCommand build = nullptr;

  // What capabilities says of a subcommand of the top-level command.
  std::string_view description;
  bool mutates_wiki = false;       // may write the wiki's files or index
  bool lists_subcommands = false;  // named "pages list/read/..." rather than "pages"
  // Of any command, nested ones included.
  StdinInput stdin_input;

  [[nodiscard]] const CommandDef* find_subcommand(std::string_view sub_name) const;
  [[nodiscard]] const OptionDef* find_option(std::string_view long_name) const;
  [[nodiscard]] const OptionDef* find_short(char short_name) const;
};

// The whole definition: top-level command, global options, then the sixteen
// subcommands (build_subcommands) with their builders and capabilities
// entries. Reads no environment.
[[nodiscard]] CommandDef build_cli_command();
void build_subcommands(CommandDef& root);

}  // namespace cli
