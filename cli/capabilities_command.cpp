/*
 * Describes the tool from its own command table, so the report follows the table without a second
 * list to maintain. build_capabilities resolves the wiki root and fills the report;
 * print_capabilities passes it on for output as JSON or as the text form.
 */
#include "cli/capabilities_command.h"

#include <algorithm>
#include <vector>

#include "cli/command_table.h"
#include "cli/output.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

// "pages list/read/write/outline/get" for a command that lists its
// subcommands, else the name alone.
std::string command_label(const CommandDef& command) {
  std::string label(command.name);
  if (!command.lists_subcommands) return label;
  for (size_t i = 0; i < command.subcommands.size(); ++i) {
    label += i == 0 ? ' ' : '/';
    label += command.subcommands[i].name;
  }
  return label;
}

// The standard-input forms of `command` and of its nested commands.
void collect_stdin_inputs(const CommandDef& command, std::vector<StdinInput>& inputs) {
  // A command's own form comes before those of its nested commands, which is the order the stable
  // sort later keeps for equal places.
  if (!command.stdin_input.form.empty()) inputs.push_back(command.stdin_input);
  for (const CommandDef& sub : command.subcommands) collect_stdin_inputs(sub, inputs);
}

}  // namespace

CliResult<CapabilitiesReport> build_capabilities(const core::RootOverride& wiki_root) {
  auto root = core::resolve_wiki_root(wiki_root);
  if (!root) return cli_fail(CliError::from_os(root.error()));

  CapabilitiesReport report;
  report.wiki_root = core::path_to_display(*root);
  const CommandDef definition = build_cli_command();
  // Only top-level commands get an entry; nested ones show up at most inside the label.
  for (const CommandDef& command : definition.subcommands) {
    report.commands.push_back(
        CommandInfo{command_label(command), std::string(command.description), command.mutates_wiki});
  }
  std::vector<StdinInput> inputs;
  collect_stdin_inputs(definition, inputs);
  // Sorts by the place given in each entry. Stable, so entries with equal places stay in table
  // order.
  std::stable_sort(inputs.begin(), inputs.end(),
                   [](const StdinInput& a, const StdinInput& b) { return a.place < b.place; });
  for (const StdinInput& input : inputs) report.stdin_inputs.emplace_back(input.form);
  // Looks at the top-level options only; a variable bound to a subcommand's option would not be
  // listed.
  for (const OptionDef& option : definition.options) {
    if (!option.env.empty()) report.llm_env.emplace_back(option.env);
  }
  return report;
}

std::string capabilities_text(const CapabilitiesReport& report) {
  // The text form leaves out the standard-input forms, the environment variables and whether a
  // command changes the wiki.
  std::vector<std::string> lines;
  lines.push_back(report.name + " " + report.version);
  lines.push_back("wiki_root=" + report.wiki_root);
  for (const CommandInfo& command : report.commands) lines.push_back(command.name + "\t" + command.description);
  return join_lines(lines);
}

CliResult<void> print_capabilities(bool json, const CapabilitiesReport& report, std::ostream& out) {
  return print_record(json, report, out, [&] { return capabilities_text(report); });
}

}  // namespace cli
