/*
 * Turns the process arguments into a Cli: match_args checks them against the command table, then
 * the table's builders make typed records from what matched. Help, version and usage errors come
 * back as a ParseExit. While records are built, problems go into one shared optional string, which
 * is judged only after the last read.
 */
#include "cli/parse_cli.h"

#include <optional>
#include <utility>

#include "cli/arg_reader.h"
#include "cli/command_table.h"
#include "cli/help_text.h"

namespace cli {
namespace {

void record_first(std::optional<std::string>& error, std::string message) {
  if (!error) error = std::move(message);
}

// The command that the matches reach, built by the builder of its table
// entry. A command with subcommands needs the match of one of them next.
CliCommand command_from_matches(const ArgMatches& matches, std::optional<std::string>& error) {
  // Starts past the root at path[0]. For `pages list`, level 1 has subcommands and is passed over,
  // and level 2 is built; a path holding the root alone falls through to the error below.
  for (std::size_t level = 1; level < matches.path.size(); ++level) {
    const CommandMatch& match = matches.path[level];
    if (!match.def->subcommands.empty()) continue;
    if (match.def->build != nullptr) return match.def->build(ArgReader(&match, error));
    record_first(error, "the subcommand '" + std::string(match.def->name) + "' wasn't recognized");
    return CliCommand{};
  }
  record_first(error, "a subcommand is required but one was not provided");
  return CliCommand{};
}

}  // namespace

tl::expected<Cli, ParseExit> cli_from_matches(const ArgMatches& matches) {
  std::optional<std::string> error;
  Cli cli;
  const ArgReader top(matches.path.empty() ? nullptr : &matches.path.front(), error);
  cli.wiki_root = top.path("wiki-root");
  cli.json = top.flag("json");
  cli.llm.llm_enabled = top.flag("llm-enabled");
  cli.llm.llm_base_url = top.text("llm-base-url");
  cli.llm.llm_api_key = top.text("llm-api-key");
  cli.llm.llm_model = top.text("llm-model");
  cli.llm.llm_temperature = top.f32("llm-temperature");
  cli.command = command_from_matches(matches, error);
  if (error) {
    // Only the root goes into the path, so the usage line is the top-level one even when a
    // subcommand's value is missing.
    const CommandDef fresh = build_cli_command();
    return tl::unexpected(usage_error(matches.program, CommandPath{&fresh}, *error));
  }
  return cli;
}

tl::expected<Cli, ParseExit> parse_cli(std::span<const std::string> args, const EnvSource& env) {
  // The matches point into this table, so it must outlive them.
  const CommandDef root = build_cli_command();
  auto matches = match_args(root, args, env);
  if (!matches) return tl::unexpected(std::move(matches.error()));
  return cli_from_matches(*matches);
}

tl::expected<Cli, ParseExit> parse_cli(int argc, const char* const* argv, const EnvSource& env) {
  std::vector<std::string> args;
  // A negative argc would become a huge size in the cast.
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return parse_cli(args, env);
}

}  // namespace cli
