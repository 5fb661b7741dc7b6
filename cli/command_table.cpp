/*
 * Builds the table that describes the command line. Small helpers make option and positional
 * entries, and larger groups such as pages and workflows have functions of their own.
 * build_cli_command sets the global options on the root and build_subcommands fills in the
 * commands below it. Each command without subcommands carries a builder, which later reads the
 * matched values through an ArgReader and returns the command's record. The find functions are
 * plain searches over one level of the finished table.
 */
#include "cli/command_table.h"

#include "cli/app_info.h"
#include "cli/arg_reader.h"

// The entries below are designated initializers, which leave the fields they
// do not name at their defaults; GCC 12 warns about those fields all the same.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace cli {
namespace {

// The kind is left at OptionDef's default, kFlag, so the name is all a switch needs.
OptionDef flag(std::string_view name) {
  OptionDef option;
  option.name = name;
  return option;
}

// The default is kept as text and must be readable as the option's kind, as "50" is for kU32. All
// texts are stored as views, so callers must pass ones that outlive the table; literals do.
OptionDef value(std::string_view name, ValueKind kind, std::string_view value_name,
                std::string_view default_value = {}) {
  OptionDef option;
  option.name = name;
  option.kind = kind;
  option.value_name = value_name;
  option.default_value = default_value;
  return option;
}

// The value name is what the help shows; builders find the argument by its index instead.
PositionalDef required(std::string_view value_name, ValueKind kind = ValueKind::kText) {
  return PositionalDef{value_name, kind, true};
}

// The instruction options shared by `ingest` and `maintain`.
std::vector<OptionDef> instruction_options() {
  // The three sources of instructions exclude one another. Each pair is declared once, on the
  // later of its two options: the file names the inline text, and standard input names both. A
  // fourth source would have to name all three.
  OptionDef instructions = value("instructions", ValueKind::kText, "INSTRUCTIONS");
  instructions.short_name = 'i';
  OptionDef file = value("instructions-file", ValueKind::kPath, "INSTRUCTIONS_FILE");
  file.conflicts_with = {"instructions"};
  OptionDef from_stdin = flag("instructions-stdin");
  from_stdin.conflicts_with = {"instructions", "instructions-file"};
  return {instructions, file, from_stdin, flag("auto-apply")};
}

// The builder of a command without arguments.
template <typename Command>
CliCommand no_arguments(const ArgReader&) {
  // The reader is ignored, but the parameter must stay so that the function fits BuildCommand.
  return Command{};
}

// The page text comes from --file or --content, not both. Neither is required by the table, since
// the form listed in stdin_input, "pages write <page>", has neither.
CommandDef pages_command() {
  OptionDef file = value("file", ValueKind::kPath, "FILE");
  file.conflicts_with = {"content"};
  return {
      .name = "pages",
      .subcommands =
          {
              {.name = "list", .build = [](const ArgReader&) -> CliCommand { return PagesCommand(PagesList{}); }},
              {.name = "read",
               .positionals = {required("PAGE")},
               .build = [](const ArgReader& r) -> CliCommand {
                 // BuildCommand is a plain function pointer, so a builder lambda cannot capture
                 // anything; all it knows comes from the reader.
                 return PagesCommand(PagesRead{r.positional(0, "page")});
               }},
              {.name = "write",
               .options = {file, value("content", ValueKind::kText, "CONTENT")},
               .positionals = {required("PAGE")},
               .build = [](const ArgReader& r) -> CliCommand {
                 // Option names given to the reader are lookup keys and must match the table's
                 // spelling; the compiler does not check them.
                 return PagesCommand(WritePageArgs{r.positional(0, "page"), r.path("file"), r.text("content")});
               },
               .stdin_input = {"pages write <page>", 1}},
              {.name = "outline",
               .positionals = {required("PAGE")},
               .build = [](const ArgReader& r) -> CliCommand {
                 return PagesCommand(PagesOutline{r.positional(0, "page")});
               }},
              {.name = "get",
               .positionals = {required("PAGE")},
               .build = [](const ArgReader& r) -> CliCommand {
                 return PagesCommand(PagesGet{r.positional(0, "page")});
               }},
          },
      .description = "Read and mutate Markdown Wiki pages.",
      .mutates_wiki = true,
      .lists_subcommands = true,
  };
}

CommandDef search_command() {
  // Several --tag options add up and are read with texts; the other options here may appear once.
  OptionDef tag = value("tag", ValueKind::kText, "TAG");
  tag.repeatable = true;
  return {
      .name = "search",
      .options =
          {
              value("limit", ValueKind::kU32, "LIMIT", "50"),
              value("page-kind", ValueKind::kText, "PAGE_KIND"),
              value("kind", ValueKind::kText, "KIND"),
              tag,
              value("property", ValueKind::kProperty, "PROPERTY"),
          },
      .positionals = {required("QUERY")},
      .build = [](const ArgReader& r) -> CliCommand {
        // The record is filled by position. page-kind and kind are read the same way, so swapping
        // them would still compile and filter on the wrong field.
        return SearchArgs{r.positional(0, "query"), r.u32("limit"), r.text("page-kind"),
                          r.text("kind"),           r.texts("tag"), r.property("property")};
      },
      .description = "Search pages and blocks with text, tag, kind, and property filters.",
  };
}

// The builder of a workflows subcommand that takes a task id.
template <typename Command>
CliCommand task_id_command(const ArgReader& r) {
  // Each use with a different record type yields its own plain function, which is what the build
  // field needs.
  return WorkflowsCommand(Command{r.positional(0, "task_id")});
}

// mutates_wiki stands for the whole group, list and status included, because capabilities reports
// on top-level subcommands. Without lists_subcommands the group is named just "workflows", unlike
// pages. Designated initializers must follow the order in which CommandDef declares its fields.
CommandDef workflows_command() {
  return {
      .name = "workflows",
      .subcommands =
          {
              {.name = "list",
               .options = {value("limit", ValueKind::kU32, "LIMIT", "50")},
               .build = [](const ArgReader& r) -> CliCommand {
                 return WorkflowsCommand(WorkflowsList{r.u32("limit")});
               }},
              {.name = "status", .positionals = {required("TASK_ID")}, .build = task_id_command<WorkflowsStatus>},
              {.name = "apply", .positionals = {required("TASK_ID")}, .build = task_id_command<WorkflowsApply>},
              {.name = "cancel", .positionals = {required("TASK_ID")}, .build = task_id_command<WorkflowsCancel>},
              {.name = "resume", .positionals = {required("TASK_ID")}, .build = task_id_command<WorkflowsResume>},
          },
      .description = "List, inspect, apply, cancel, or resume persistent workflows.",
      .mutates_wiki = true,
  };
}

}  // namespace

// Looks at direct children only, so "list" is found on pages but not on the root. The pointer
// leads into this command's vector and is valid only while the table lives and that vector is
// unchanged. The two lookups below return pointers under the same rule.
const CommandDef* CommandDef::find_subcommand(std::string_view sub_name) const {
  for (const CommandDef& sub : subcommands) {
    if (sub.name == sub_name) return &sub;
  }
  return nullptr;
}

// The whole name must match: "full" does not find "full-reindex". Global options are found on the
// root only, so a lookup of "json" on a subcommand gives null.
const OptionDef* CommandDef::find_option(std::string_view long_name) const {
  for (const OptionDef& option : options) {
    if (option.name == long_name) return &option;
  }
  return nullptr;
}

const OptionDef* CommandDef::find_short(char short_name) const {
  for (const OptionDef& option : options) {
    // Options without a short name hold 0; without the first test, a lookup of character 0 would
    // return one of them.
    if (option.short_name != 0 && option.short_name == short_name) return &option;
  }
  return nullptr;
}

void build_subcommands(CommandDef& root) {
  // instruction_options returns a fresh vector on each call, so the option added here does not
  // show up on ingest.
  std::vector<OptionDef> maintain_options = instruction_options();
  maintain_options.push_back(flag("full-reindex"));

  // Replaces whatever subcommands the root had. The order is the declaration order users see. The
  // places in stdin_input are separate from it: ask 0, pages write 1, ingest 2, maintain 3, so a
  // new form would take 4.
  root.subcommands = {
      {.name = "capabilities",
       .build = no_arguments<CapabilitiesCommand>,
       .description = "Describe CLI commands and machine-call conventions."},
      {.name = "doctor",
       .build = no_arguments<DoctorCommand>,
       .description = "Check Wiki directories, index synchronization, and LLM configuration.",
       .mutates_wiki = true},
      {.name = "init",
       .build = no_arguments<InitCommand>,
       .description = "Create Wiki directories and initialize the local index.",
       .mutates_wiki = true},
      {.name = "stats",
       .build = no_arguments<StatsCommand>,
       .description = "Return indexed page, block, ref, and page-kind counts."},
      {.name = "reindex",
       .options = {flag("full")},
       .build = [](const ArgReader& r) -> CliCommand { return ReindexArgs{r.flag("full")}; },
       .description = "Synchronize or fully rebuild the local Wiki index.",
       .mutates_wiki = true},
      pages_command(),
      search_command(),
      {.name = "ask",
       .options = {flag("stdin"), value("limit", ValueKind::kU32, "LIMIT", "8")},
       .positionals = {PositionalDef{"QUESTION", ValueKind::kText, false}},
       .build = [](const ArgReader& r) -> CliCommand {
         // The question is optional so that "ask --stdin" parses without one. The table sets no
         // conflict between the two, so the record can carry both or neither and the handler has
         // to decide.
         return AskArgs{r.optional_positional(0), r.flag("stdin"), r.u32("limit")};
       },
       .description = "Answer a natural-language question from indexed Wiki citations.",
       .stdin_input = {"ask --stdin", 0}},
      {.name = "backlinks",
       .positionals = {required("TARGET")},
       .build = [](const ArgReader& r) -> CliCommand { return TargetArgs{r.positional(0, "target")}; },
       .description = "List page and block references pointing to a target."},
      {.name = "graph",
       .options =
           {
               value("scope", ValueKind::kText, "SCOPE"),
               value("neighbors", ValueKind::kText, "NEIGHBORS"),
               value("depth", ValueKind::kU32, "DEPTH", "2"),
               value("limit", ValueKind::kU32, "LIMIT", "120"),
           },
       .build = [](const ArgReader& r) -> CliCommand {
         // Order matters within each pair of like values: with depth and limit swapped, the
         // defaults would ask for depth 120 and limit 2 without a compile error.
         return GraphArgs{r.text("scope"), r.text("neighbors"), r.u32("depth"), r.u32("limit")};
       },
       .description = "Return the Wiki graph or neighbors of one node."},
      {.name = "review",
       .options = {value("status", ValueKind::kText, "STATUS")},
       .build = [](const ArgReader& r) -> CliCommand { return ReviewArgs{r.text("status")}; },
       .description = "List blocks in the review queue."},
      {.name = "health",
       .build = no_arguments<HealthCommand>,
       .description = "Report dead refs, ambiguous links, duplicate anchors, and review flags."},
      {.name = "import",
       .positionals = {required("PATH", ValueKind::kPath)},
       .build = [](const ArgReader& r) -> CliCommand { return FileArg{r.positional(0, "path")}; },
       .description = "Copy an external file into raw/ and extract Markdown when supported.",
       .mutates_wiki = true},
      {.name = "ingest",
       .options = instruction_options(),
       .positionals = {required("PATH", ValueKind::kPath)},
       .build = [](const ArgReader& r) -> CliCommand {
         // The last two values are both flags; swapped, reading instructions from standard input
         // would turn on automatic applying.
         return WorkflowFileArgs{r.positional(0, "path"), r.text("instructions"), r.path("instructions-file"),
                                 r.flag("instructions-stdin"), r.flag("auto-apply")};
       },
       .description = "Create an LLM-assisted persistent ingest workflow.",
       .mutates_wiki = true,
       .stdin_input = {"ingest --instructions-stdin", 2}},
      {.name = "maintain",
       .options = std::move(maintain_options),
       .build = [](const ArgReader& r) -> CliCommand {
         // Same order as the ingest record without the leading path, then the flag that only
         // maintain has.
         return MaintainArgs{r.text("instructions"), r.path("instructions-file"), r.flag("instructions-stdin"),
                             r.flag("auto-apply"), r.flag("full-reindex")};
       },
       .description = "Create an LLM-assisted persistent maintenance workflow.",
       .mutates_wiki = true,
       .stdin_input = {"maintain --instructions-stdin", 3}},
      workflows_command(),
  };
}

CommandDef build_cli_command() {
  // Takes the option by value and returns the changed copy, so entries can be written inline in
  // the list below.
  auto with_env = [](OptionDef option, std::string_view env) {
    option.env = env;
    return option;
  };
  // The root gets no builder, as it is not a command that can be run by itself.
  CommandDef root{.name = kProgramName, .about = kProgramAbout, .version = kProgramVersion};
  // Only the LLM options fall back to environment variables here. The temperature default "0.2" is
  // repeated as 0.2f in CliLlmProvider, so a change has to be made in both.
  root.options = {
      value("wiki-root", ValueKind::kPath, "PATH"),
      flag("json"),
      with_env(flag("llm-enabled"), "LUMARQ_LLM_ENABLED"),
      with_env(value("llm-base-url", ValueKind::kText, "LLM_BASE_URL"), "LUMARQ_LLM_BASE_URL"),
      with_env(value("llm-api-key", ValueKind::kText, "LLM_API_KEY"), "LUMARQ_LLM_API_KEY"),
      with_env(value("llm-model", ValueKind::kText, "LLM_MODEL"), "LUMARQ_LLM_MODEL"),
      with_env(value("llm-temperature", ValueKind::kF32, "LLM_TEMPERATURE", "0.2"), "LUMARQ_LLM_TEMPERATURE"),
  };
  build_subcommands(root);
  return root;
}

}  // namespace cli
