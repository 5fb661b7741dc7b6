#include "cli/capabilities_command.h"

#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "cli/output.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

// What capabilities says of each subcommand of the definition.
struct CommandSummary {
  std::string_view name;  // the subcommand's name in the definition
  std::string_view description;
  bool mutates_wiki;
  bool lists_subcommands;  // shown as "pages list/read/..." rather than "pages"
};

constexpr CommandSummary kCommandSummaries[] = {
    {"capabilities", "Describe CLI commands and machine-call conventions.", false, false},
    {"doctor", "Check Wiki directories, index synchronization, and LLM configuration.", true, false},
    {"init", "Create Wiki directories and initialize the local index.", true, false},
    {"stats", "Return indexed page, block, ref, and page-kind counts.", false, false},
    {"reindex", "Synchronize or fully rebuild the local Wiki index.", true, false},
    {"pages", "Read and mutate Markdown Wiki pages.", true, true},
    {"search", "Search pages and blocks with text, tag, kind, and property filters.", false, false},
    {"ask", "Answer a natural-language question from indexed Wiki citations.", false, false},
    {"backlinks", "List page and block references pointing to a target.", false, false},
    {"graph", "Return the Wiki graph or neighbors of one node.", false, false},
    {"review", "List blocks in the review queue.", false, false},
    {"health", "Report dead refs, ambiguous links, duplicate anchors, and review flags.", false, false},
    {"import", "Copy an external file into raw/ and extract Markdown when supported.", true, false},
    {"ingest", "Create an LLM-assisted persistent ingest workflow.", true, false},
    {"maintain", "Create an LLM-assisted persistent maintenance workflow.", true, false},
    {"workflows", "List, inspect, apply, cancel, or resume persistent workflows.", true, false},
};

// The command-line forms that read standard input.
constexpr std::string_view kStdinInputs[] = {"ask --stdin", "pages write <page>", "ingest --instructions-stdin",
                                             "maintain --instructions-stdin"};

const CommandSummary* find_summary(std::string_view name) {
  for (const CommandSummary& summary : kCommandSummaries) {
    if (summary.name == name) return &summary;
  }
  return nullptr;
}

// "pages list/read/write/outline/get" when the summary asks for the nested
// subcommands, else the name alone.
std::string command_label(const CommandDef& command, const CommandSummary& summary) {
  std::string label(command.name);
  if (!summary.lists_subcommands) return label;
  for (size_t i = 0; i < command.subcommands.size(); ++i) {
    label += i == 0 ? ' ' : '/';
    label += command.subcommands[i].name;
  }
  return label;
}

}  // namespace

CliResult<CapabilitiesReport> build_capabilities() {
  auto root = core::resolve_wiki_root();
  if (!root) return cli_fail(CliError::from_os(root.error()));

  CapabilitiesReport report;
  report.wiki_root = core::path_to_display(*root);
  const CommandDef definition = build_cli_command();
  for (const CommandDef& command : definition.subcommands) {
    const CommandSummary* summary = find_summary(command.name);
    // Every subcommand has a summary; the unit tests hold the two lists together.
    if (summary == nullptr) continue;
    report.commands.push_back(
        CommandInfo{command_label(command, *summary), std::string(summary->description), summary->mutates_wiki});
  }
  report.stdin_inputs.assign(std::begin(kStdinInputs), std::end(kStdinInputs));
  for (const OptionDef& option : definition.options) {
    if (!option.env.empty()) report.llm_env.emplace_back(option.env);
  }
  return report;
}

std::string capabilities_text(const CapabilitiesReport& report) {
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
