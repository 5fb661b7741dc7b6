#include "cli/parse_cli.h"

#include <optional>

#include "cli/command_table.h"
#include "cli/help_text.h"

namespace cli {
namespace {

// Reads typed values from one command's match. A value the table guarantees
// but the match lacks records the first late error and yields an empty value.
class Reader {
 public:
  Reader(const CommandMatch* match, std::optional<std::string>& error) : match_(match), error_(error) {}

  bool flag(std::string_view name) const {
    const bool* value = get<bool>(name);
    return value != nullptr && *value;
  }
  std::optional<std::string> text(std::string_view name) const { return optional_of<std::string>(name); }
  std::optional<std::filesystem::path> path(std::string_view name) const {
    const std::string* value = get<std::string>(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(*value);
  }
  std::optional<PropertyArg> property(std::string_view name) const { return optional_of<PropertyArg>(name); }
  std::uint32_t u32(std::string_view name) const { return required_of<std::uint32_t>(name); }
  float f32(std::string_view name) const { return required_of<float>(name); }
  std::vector<std::string> texts(std::string_view name) const {
    std::vector<std::string> values;
    if (match_ == nullptr) return values;
    for (const ArgValue* value : match_->find_all(name)) {
      if (const auto* text = std::get_if<std::string>(value)) values.push_back(*text);
    }
    return values;
  }

  // Positional values by index; `field` names a missing required one.
  std::optional<std::string> optional_positional(std::size_t index) const {
    if (match_ == nullptr || index >= match_->positionals.size()) return std::nullopt;
    const auto* text = std::get_if<std::string>(&match_->positionals[index]);
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
  }
  std::string positional(std::size_t index, std::string_view field) const {
    std::optional<std::string> value = optional_positional(index);
    if (!value) missing(field);
    return value.value_or(std::string());
  }

 private:
  template <typename T>
  const T* get(std::string_view name) const {
    const ArgValue* value = match_ != nullptr ? match_->find(name) : nullptr;
    return value != nullptr ? std::get_if<T>(value) : nullptr;
  }
  template <typename T>
  std::optional<T> optional_of(std::string_view name) const {
    const T* value = get<T>(name);
    return value != nullptr ? std::optional<T>(*value) : std::nullopt;
  }
  template <typename T>
  T required_of(std::string_view name) const {
    const T* value = get<T>(name);
    if (value != nullptr) return *value;
    std::string field(name);
    for (char& c : field) c = c == '-' ? '_' : c;
    missing(field);
    return T{};
  }
  void missing(std::string_view field) const {
    if (!error_) error_ = "the following required argument was not provided: " + std::string(field);
  }

  const CommandMatch* match_;
  std::optional<std::string>& error_;
};

// Builds the records of the subcommand matched at `level` and below.
class CommandBuilder {
 public:
  CommandBuilder(const ArgMatches& matches, std::optional<std::string>& error) : matches_(matches), error_(error) {}

  CliCommand top() {
    const CommandMatch* match = at(1);
    if (match == nullptr) return CapabilitiesCommand{};
    const std::string_view name = match->def->name;
    const Reader r(match, error_);
    if (name == "capabilities") return CapabilitiesCommand{};
    if (name == "doctor") return DoctorCommand{};
    if (name == "init") return InitCommand{};
    if (name == "stats") return StatsCommand{};
    if (name == "reindex") return ReindexArgs{r.flag("full")};
    if (name == "pages") return pages();
    if (name == "search") {
      return SearchArgs{r.positional(0, "query"), r.u32("limit"), r.text("page-kind"),
                        r.text("kind"),           r.texts("tag"), r.property("property")};
    }
    if (name == "ask") return AskArgs{r.optional_positional(0), r.flag("stdin"), r.u32("limit")};
    if (name == "backlinks") return TargetArgs{r.positional(0, "target")};
    if (name == "graph") return GraphArgs{r.text("scope"), r.text("neighbors"), r.u32("depth"), r.u32("limit")};
    if (name == "review") return ReviewArgs{r.text("status")};
    if (name == "health") return HealthCommand{};
    if (name == "import") return FileArg{r.positional(0, "path")};
    if (name == "ingest") {
      return WorkflowFileArgs{r.positional(0, "path"), r.text("instructions"), r.path("instructions-file"),
                              r.flag("instructions-stdin"), r.flag("auto-apply")};
    }
    if (name == "maintain") {
      return MaintainArgs{r.text("instructions"), r.path("instructions-file"), r.flag("instructions-stdin"),
                          r.flag("auto-apply"), r.flag("full-reindex")};
    }
    if (name == "workflows") return workflows();
    unknown(name);
    return CapabilitiesCommand{};
  }

 private:
  // The match at `level`; a missing one is a late error.
  const CommandMatch* at(std::size_t level) {
    if (level < matches_.path.size()) return &matches_.path[level];
    if (!error_) error_ = "a subcommand is required but one was not provided";
    return nullptr;
  }
  void unknown(std::string_view name) {
    if (!error_) error_ = "the subcommand '" + std::string(name) + "' wasn't recognized";
  }

  PagesCommand pages() {
    const CommandMatch* match = at(2);
    if (match == nullptr) return PagesList{};
    const std::string_view name = match->def->name;
    const Reader r(match, error_);
    if (name == "list") return PagesList{};
    if (name == "read") return PagesRead{r.positional(0, "page")};
    if (name == "write") return WritePageArgs{r.positional(0, "page"), r.path("file"), r.text("content")};
    if (name == "outline") return PagesOutline{r.positional(0, "page")};
    if (name == "get") return PagesGet{r.positional(0, "page")};
    unknown(name);
    return PagesList{};
  }

  WorkflowsCommand workflows() {
    const CommandMatch* match = at(2);
    if (match == nullptr) return WorkflowsList{};
    const std::string_view name = match->def->name;
    const Reader r(match, error_);
    if (name == "list") return WorkflowsList{r.u32("limit")};
    if (name == "status") return WorkflowsStatus{r.positional(0, "task_id")};
    if (name == "apply") return WorkflowsApply{r.positional(0, "task_id")};
    if (name == "cancel") return WorkflowsCancel{r.positional(0, "task_id")};
    if (name == "resume") return WorkflowsResume{r.positional(0, "task_id")};
    unknown(name);
    return WorkflowsList{};
  }

  const ArgMatches& matches_;
  std::optional<std::string>& error_;
};

}  // namespace

tl::expected<Cli, ParseExit> cli_from_matches(const ArgMatches& matches) {
  std::optional<std::string> error;
  Cli cli;
  const Reader top(matches.path.empty() ? nullptr : &matches.path.front(), error);
  cli.wiki_root = top.path("wiki-root");
  cli.json = top.flag("json");
  cli.llm.llm_enabled = top.flag("llm-enabled");
  cli.llm.llm_base_url = top.text("llm-base-url");
  cli.llm.llm_api_key = top.text("llm-api-key");
  cli.llm.llm_model = top.text("llm-model");
  cli.llm.llm_temperature = top.f32("llm-temperature");
  cli.command = CommandBuilder(matches, error).top();
  if (error) {
    const CommandDef fresh = build_cli_command();
    return tl::unexpected(usage_error(matches.program, CommandPath{&fresh}, *error));
  }
  return cli;
}

tl::expected<Cli, ParseExit> parse_cli(std::span<const std::string> args, const EnvSource& env) {
  const CommandDef root = build_cli_command();
  auto matches = match_args(root, args, env);
  if (!matches) return tl::unexpected(std::move(matches.error()));
  return cli_from_matches(*matches);
}

tl::expected<Cli, ParseExit> parse_cli(int argc, const char* const* argv, const EnvSource& env) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return parse_cli(args, env);
}

}  // namespace cli
