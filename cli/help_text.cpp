/*
 * Builds the parser's help, usage, version and error texts from the command table. A command path
 * supplies both ends: its last entry is the command described, its first the top-level one whose
 * options apply everywhere. Help is made in two passes, first collecting all rows and then padding
 * them to one shared column. The functions that return a ParseExit only pair a text with a stream
 * and a status; they neither print nor exit. Paths must hold at least one command.
 */
#include "cli/help_text.h"

#include <algorithm>

#include "core/base/utf8.h"

namespace cli {
namespace {

constexpr std::string_view kHelpCommandText = "Print this help or the help of a subcommand";
constexpr std::string_view kHelpOptionText = "Print help";
constexpr std::string_view kVersionOptionText = "Print version";

// One help entry: the left column (indented) and its description.
struct Row {
  std::string left;
  std::string right;
};

struct Section {
  std::string_view title;
  std::vector<Row> rows;
};

Row option_row(const OptionDef& option) {
  Row row;
  // Six blanks stand in for "  -x, ", so long names line up whether or not an option has a short
  // one.
  row.left = option.short_name != 0 ? std::string("  -") + option.short_name + ", " : std::string(6, ' ');
  row.left += "--" + std::string(option.name);
  if (option.kind != ValueKind::kFlag) row.left += " <" + std::string(option.value_name) + ">";
  // Names the variable without reading it. With a default as well, the two parts are joined by one
  // blank, as in "[env: NAME] [default: 5]".
  if (!option.env.empty()) row.right = "[env: " + std::string(option.env) + "]";
  if (!option.default_value.empty()) {
    if (!row.right.empty()) row.right += ' ';
    row.right += "[default: " + std::string(option.default_value) + "]";
  }
  return row;
}

std::vector<Section> help_sections(const CommandPath& path) {
  const CommandDef& command = *path.back();
  const bool is_root = path.size() == 1;
  std::vector<Section> sections;

  if (!command.subcommands.empty()) {
    Section commands{"Commands", {}};
    for (const CommandDef& sub : command.subcommands) commands.rows.push_back({"  " + std::string(sub.name), ""});
    // The parser's own entry, not in the table, so it is added by hand after the real subcommands.
    commands.rows.push_back({"  help", std::string(kHelpCommandText)});
    sections.push_back(std::move(commands));
  }
  if (!command.positionals.empty()) {
    Section arguments{"Arguments", {}};
    for (const PositionalDef& positional : command.positionals) {
      arguments.rows.push_back({"  " + positional_display(positional), ""});
    }
    sections.push_back(std::move(arguments));
  }
  Section options{"Options", {}};
  // For the top-level command these are the same options as those added below; without this test
  // they would be listed twice.
  if (!is_root) {
    for (const OptionDef& option : command.options) options.rows.push_back(option_row(option));
  }
  for (const OptionDef& option : path.front()->options) options.rows.push_back(option_row(option));
  options.rows.push_back({"  -h, --help", std::string(kHelpOptionText)});
  // Offered only where the table gives the command a version.
  if (!command.version.empty()) options.rows.push_back({"  -V, --version", std::string(kVersionOptionText)});
  sections.push_back(std::move(options));
  return sections;
}

}  // namespace

std::string program_name(std::string_view argv0, std::string_view fallback) {
  const std::size_t slash = argv0.rfind('/');
  // "/usr/bin/lumarq-cli" becomes "lumarq-cli"; a name ending in a slash becomes empty and gives
  // the fallback.
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  // The name comes from outside and may hold any bytes, so it is turned into valid UTF-8 before it
  // enters a message.
  return argv0.empty() ? std::string(fallback) : core::base::to_utf8_lossy(argv0);
}

std::string option_display(const OptionDef& option) {
  std::string text = "--" + std::string(option.name);
  if (option.kind != ValueKind::kFlag) text += " <" + std::string(option.value_name) + ">";
  return text;
}

std::string positional_display(const PositionalDef& positional) {
  const std::string name(positional.value_name);
  return positional.required ? "<" + name + ">" : "[" + name + "]";
}

std::string render_usage(std::string_view program, const CommandPath& path) {
  std::string usage(program);
  // Starts at 1 because the program name already stands for the top-level command.
  for (std::size_t i = 1; i < path.size(); ++i) usage += " " + std::string(path[i]->name);
  usage += " [OPTIONS]";
  const CommandDef& command = *path.back();
  for (const PositionalDef& positional : command.positionals) usage += " " + positional_display(positional);
  if (!command.subcommands.empty()) usage += " <COMMAND>";
  return usage;
}

std::string render_help(std::string_view program, const CommandPath& path) {
  const std::vector<Section> sections = help_sections(path);
  // The widest left column over all sections, in bytes, so that descriptions align across section
  // borders too.
  std::size_t width = 0;
  for (const Section& section : sections) {
    for (const Row& row : section.rows) width = std::max(width, row.left.size());
  }

  std::string text;
  if (!path.back()->about.empty()) text += std::string(path.back()->about) + "\n\n";
  text += "Usage: " + render_usage(program, path) + "\n";
  for (const Section& section : sections) {
    text += "\n" + std::string(section.title) + ":\n";
    for (const Row& row : section.rows) {
      text += row.left;
      // No row is wider than width, so the unsigned subtraction cannot wrap and at least two
      // blanks remain. With a width of 21, "  -h, --help" (12) gets 11 blanks and its text starts
      // after 23 characters. Rows without a description get no trailing blanks.
      if (!row.right.empty()) text += std::string(width + 2 - row.left.size(), ' ') + row.right;
      text += '\n';
    }
  }
  return text;
}

ParseExit help_exit(std::string_view program, const CommandPath& path, ParseExit::Stream stream, int status) {
  return {stream, render_help(program, path), status};
}

// Shows the usage line of the command where parsing stopped, not the full help, so the message
// stays in view.
ParseExit usage_error(std::string_view program, const CommandPath& path, std::string_view message) {
  std::string text = "error: " + std::string(message) + "\n\nUsage: " + render_usage(program, path) +
                     "\n\nFor more information, try '--help'.\n";
  return {ParseExit::Stream::kStderr, std::move(text), 2};
}

// Uses the name from the table, so the output is the same whatever name the program was started
// under.
ParseExit version_exit(const CommandDef& command) {
  return {ParseExit::Stream::kStdout, std::string(command.name) + " " + std::string(command.version) + "\n", 0};
}

}  // namespace cli
