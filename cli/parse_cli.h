#pragma once
// parse_cli: the process arguments and environment to the parsed command line
// (cli_args.h), or to the output that replaces the command: help or version on
// standard output with status 0, a usage error on standard error with status
// 2. Nothing is printed and the process is never ended here; the caller acts
// on a ParseExit, e.g. `return write_parse_exit(result.error());`.
//
// Reads the LLM variables LUMARQ_LLM_ENABLED, LUMARQ_LLM_BASE_URL,
// LUMARQ_LLM_API_KEY, LUMARQ_LLM_MODEL and LUMARQ_LLM_TEMPERATURE through
// `env`, only when the command line is otherwise valid and asks for no help
// or version.

#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "cli/arg_matcher.h"
#include "cli/cli_args.h"
#include "cli/env_source.h"
#include "cli/parse_exit.h"

namespace cli {

// args[0] is the program path (named in usage lines) and is not matched.
[[nodiscard]] tl::expected<Cli, ParseExit> parse_cli(std::span<const std::string> args, const EnvSource& env);
[[nodiscard]] tl::expected<Cli, ParseExit> parse_cli(int argc, const char* const* argv, const EnvSource& env);

// Turns matches into the records through the builders of the command table.
// Fails only when the matches lack a value that the table guarantees (a
// required positional, a default, a subcommand, a builder): a usage error
// formatted against a newly built table.
[[nodiscard]] tl::expected<Cli, ParseExit> cli_from_matches(const ArgMatches& matches);

}  // namespace cli
