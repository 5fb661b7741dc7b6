#include "cli/command_table.h"

#include "cli/app_info.h"

namespace cli {
namespace {

OptionDef flag(std::string_view name) {
  OptionDef option;
  option.name = name;
  return option;
}

OptionDef value(std::string_view name, ValueKind kind, std::string_view value_name,
                std::string_view default_value = {}) {
  OptionDef option;
  option.name = name;
  option.kind = kind;
  option.value_name = value_name;
  option.default_value = default_value;
  return option;
}

PositionalDef required(std::string_view value_name, ValueKind kind = ValueKind::kText) {
  return PositionalDef{value_name, kind, true};
}

CommandDef command(std::string_view name, std::vector<OptionDef> options = {},
                   std::vector<PositionalDef> positionals = {}) {
  CommandDef def;
  def.name = name;
  def.options = std::move(options);
  def.positionals = std::move(positionals);
  return def;
}

// The instruction options shared by `ingest` and `maintain`.
std::vector<OptionDef> instruction_options() {
  OptionDef instructions = value("instructions", ValueKind::kText, "INSTRUCTIONS");
  instructions.short_name = 'i';
  OptionDef file = value("instructions-file", ValueKind::kPath, "INSTRUCTIONS_FILE");
  file.conflicts_with = {"instructions"};
  OptionDef from_stdin = flag("instructions-stdin");
  from_stdin.conflicts_with = {"instructions", "instructions-file"};
  return {instructions, file, from_stdin, flag("auto-apply")};
}

CommandDef pages_command() {
  OptionDef file = value("file", ValueKind::kPath, "FILE");
  file.conflicts_with = {"content"};
  CommandDef pages = command("pages");
  pages.subcommands = {
      command("list"),
      command("read", {}, {required("PAGE")}),
      command("write", {file, value("content", ValueKind::kText, "CONTENT")}, {required("PAGE")}),
      command("outline", {}, {required("PAGE")}),
      command("get", {}, {required("PAGE")}),
  };
  return pages;
}

CommandDef search_command() {
  OptionDef tag = value("tag", ValueKind::kText, "TAG");
  tag.repeatable = true;
  return command("search",
                 {
                     value("limit", ValueKind::kU32, "LIMIT", "50"),
                     value("page-kind", ValueKind::kText, "PAGE_KIND"),
                     value("kind", ValueKind::kText, "KIND"),
                     tag,
                     value("property", ValueKind::kProperty, "PROPERTY"),
                 },
                 {required("QUERY")});
}

CommandDef workflows_command() {
  CommandDef workflows = command("workflows");
  workflows.subcommands = {
      command("list", {value("limit", ValueKind::kU32, "LIMIT", "50")}),
      command("status", {}, {required("TASK_ID")}),
      command("apply", {}, {required("TASK_ID")}),
      command("cancel", {}, {required("TASK_ID")}),
      command("resume", {}, {required("TASK_ID")}),
  };
  return workflows;
}

}  // namespace

const CommandDef* CommandDef::find_subcommand(std::string_view sub_name) const {
  for (const CommandDef& sub : subcommands) {
    if (sub.name == sub_name) return &sub;
  }
  return nullptr;
}

const OptionDef* CommandDef::find_option(std::string_view long_name) const {
  for (const OptionDef& option : options) {
    if (option.name == long_name) return &option;
  }
  return nullptr;
}

const OptionDef* CommandDef::find_short(char short_name) const {
  for (const OptionDef& option : options) {
    if (option.short_name != 0 && option.short_name == short_name) return &option;
  }
  return nullptr;
}

void build_subcommands(CommandDef& root) {
  std::vector<OptionDef> maintain_options = instruction_options();
  maintain_options.push_back(flag("full-reindex"));

  root.subcommands = {
      command("capabilities"),
      command("doctor"),
      command("init"),
      command("stats"),
      command("reindex", {flag("full")}),
      pages_command(),
      search_command(),
      command("ask", {flag("stdin"), value("limit", ValueKind::kU32, "LIMIT", "8")},
              {PositionalDef{"QUESTION", ValueKind::kText, false}}),
      command("backlinks", {}, {required("TARGET")}),
      command("graph",
              {
                  value("scope", ValueKind::kText, "SCOPE"),
                  value("neighbors", ValueKind::kText, "NEIGHBORS"),
                  value("depth", ValueKind::kU32, "DEPTH", "2"),
                  value("limit", ValueKind::kU32, "LIMIT", "120"),
              }),
      command("review", {value("status", ValueKind::kText, "STATUS")}),
      command("health"),
      command("import", {}, {required("PATH", ValueKind::kPath)}),
      command("ingest", instruction_options(), {required("PATH", ValueKind::kPath)}),
      command("maintain", std::move(maintain_options)),
      workflows_command(),
  };
}

CommandDef build_cli_command() {
  auto with_env = [](OptionDef option, std::string_view env) {
    option.env = env;
    return option;
  };
  CommandDef root = command(kProgramName);
  root.about = kProgramAbout;
  root.version = kProgramVersion;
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
