/*
 * Checks what parse_cli returns when the arguments lead to help or version text instead of a
 * parsed command. The tests pass arguments through exit_of and compare the ParseExit it gives:
 * stream, text and exit status. Help or a version that was asked for goes to stdout with status 0,
 * while a command without its subcommand gives the same help on stderr with status 2. Most
 * expected texts are written out in full, so a moved column or line break fails too.
 */
#include "cli/help_text.h"

#include <map>

#include <gtest/gtest.h>

#include "cli/parse_cli.h"

namespace cli {
namespace {

// Puts the program name in front of args, as argv[0], and parses with a FakeEnv made from env. If
// the arguments parse after all, it records a test failure and returns a default ParseExit,
// because error() may not be read from a result that holds a value.
ParseExit exit_of(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> argv{"lumarq-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = parse_cli(argv, FakeEnv(env));
  if (result.has_value()) {
    ADD_FAILURE() << "parsed, expected an exit";
    return {};
  }
  return result.error();
}

// The global options and -h in the help of every command whose own entries
// are no wider than "--llm-temperature <LLM_TEMPERATURE>".
const std::string kGlobalOptionRows = R"(      --wiki-root <PATH>
      --json
      --llm-enabled                        [env: LUMARQ_LLM_ENABLED]
      --llm-base-url <LLM_BASE_URL>        [env: LUMARQ_LLM_BASE_URL]
      --llm-api-key <LLM_API_KEY>          [env: LUMARQ_LLM_API_KEY]
      --llm-model <LLM_MODEL>              [env: LUMARQ_LLM_MODEL]
      --llm-temperature <LLM_TEMPERATURE>  [env: LUMARQ_LLM_TEMPERATURE] [default: 0.2]
  -h, --help                               Print help
)";

// The option rows repeat kGlobalOptionRows, so a change to a global option must be made here too.
// Commands and options share one description column: the widest entry, --llm-temperature with its
// value, takes 41 characters, and two spaces put the descriptions at offset 43.
const std::string kTopHelp = R"(Command line interface for Lumarq Wiki

Usage: lumarq-cli [OPTIONS] <COMMAND>

Commands:
  capabilities
  doctor
  init
  stats
  reindex
  pages
  search
  ask
  backlinks
  graph
  review
  health
  import
  ingest
  maintain
  workflows
  help                                     Print this help or the help of a subcommand

Options:
      --wiki-root <PATH>
      --json
      --llm-enabled                        [env: LUMARQ_LLM_ENABLED]
      --llm-base-url <LLM_BASE_URL>        [env: LUMARQ_LLM_BASE_URL]
      --llm-api-key <LLM_API_KEY>          [env: LUMARQ_LLM_API_KEY]
      --llm-model <LLM_MODEL>              [env: LUMARQ_LLM_MODEL]
      --llm-temperature <LLM_TEMPERATURE>  [env: LUMARQ_LLM_TEMPERATURE] [default: 0.2]
  -h, --help                               Print help
  -V, --version                            Print version
)";

// Appends kGlobalOptionRows while the program starts, so that string must stay defined above this
// one: globals of one source file are initialized in the order they are written.
const std::string kSearchHelp = R"(Usage: lumarq-cli search [OPTIONS] <QUERY>

Arguments:
  <QUERY>

Options:
      --limit <LIMIT>                      [default: 50]
      --page-kind <PAGE_KIND>
      --kind <KIND>
      --tag <TAG>
      --property <PROPERTY>
)" + kGlobalOptionRows;

// Cannot append kGlobalOptionRows, since the descriptions sit four columns further right:
// --instructions-file with its value takes 45 characters, which puts them at offset 47 instead of
// 43.
const std::string kIngestHelp = R"(Usage: lumarq-cli ingest [OPTIONS] <PATH>

Arguments:
  <PATH>

Options:
  -i, --instructions <INSTRUCTIONS>
      --instructions-file <INSTRUCTIONS_FILE>
      --instructions-stdin
      --auto-apply
      --wiki-root <PATH>
      --json
      --llm-enabled                            [env: LUMARQ_LLM_ENABLED]
      --llm-base-url <LLM_BASE_URL>            [env: LUMARQ_LLM_BASE_URL]
      --llm-api-key <LLM_API_KEY>              [env: LUMARQ_LLM_API_KEY]
      --llm-model <LLM_MODEL>                  [env: LUMARQ_LLM_MODEL]
      --llm-temperature <LLM_TEMPERATURE>      [env: LUMARQ_LLM_TEMPERATURE] [default: 0.2]
  -h, --help                                   Print help
)";

const std::string kWorkflowsHelp = R"(Usage: lumarq-cli workflows [OPTIONS] <COMMAND>

Commands:
  list
  status
  apply
  cancel
  resume
  help                                     Print this help or the help of a subcommand

Options:
)" + kGlobalOptionRows;

// The place of the flag decides whose help appears: in "--json -h stats" it stands before the
// subcommand and gives the top-level text, while after search it gives the help of search. Help
// also wins over a required argument that was not given, as in "search --help" without a QUERY.
TEST(HelpTextTest, HelpRequestsPrintToStdoutWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    const std::string* text;
  };
  const Case cases[] = {
      {{"--help"}, &kTopHelp},
      {{"-h"}, &kTopHelp},
      {{"help"}, &kTopHelp},
      {{"--json", "-h", "stats"}, &kTopHelp},
      {{"search", "--help"}, &kSearchHelp},
      {{"search", "q", "--tag", "t", "-h"}, &kSearchHelp},
      {{"help", "search"}, &kSearchHelp},
      {{"--json", "help", "search", "help"}, &kSearchHelp},
      {{"ingest", "-h"}, &kIngestHelp},
      {{"workflows", "--help"}, &kWorkflowsHelp},
      {{"workflows", "help"}, &kWorkflowsHelp},
      {{"help", "workflows"}, &kWorkflowsHelp},
  };
  for (const Case& c : cases) {
    const ParseExit exit = exit_of(c.args);
    // The message uses the first and last argument, so args must not be empty here; the call
    // without arguments has its own check below.
    EXPECT_EQ(exit, (ParseExit{ParseExit::Stream::kStdout, *c.text, 0})) << c.args.front() << " " << c.args.back();
  }
}

TEST(HelpTextTest, NestedHelpIsTheSameWhicheverWayItIsAsked) {
  const std::string expected = R"(Usage: lumarq-cli pages write [OPTIONS] <PAGE>

Arguments:
  <PAGE>

Options:
      --file <FILE>
      --content <CONTENT>
)" + kGlobalOptionRows;
  for (const auto& args : std::vector<std::vector<std::string>>{{"pages", "write", "--help"},
                                                                {"pages", "write", "p", "--content", "c", "-h"},
                                                                {"pages", "help", "write"},
                                                                {"help", "pages", "write"}}) {
    EXPECT_EQ(exit_of(args), (ParseExit{ParseExit::Stream::kStdout, expected, 0})) << args[1];
  }
}

TEST(HelpTextTest, CommandWithoutItsSubcommandPrintsHelpAsError) {
  EXPECT_EQ(exit_of({}), (ParseExit{ParseExit::Stream::kStderr, kTopHelp, 2}));
  EXPECT_EQ(exit_of({"workflows"}), (ParseExit{ParseExit::Stream::kStderr, kWorkflowsHelp, 2}));
  EXPECT_EQ(exit_of({"--json", "workflows"}), (ParseExit{ParseExit::Stream::kStderr, kWorkflowsHelp, 2}));
  const ParseExit pages = exit_of({"pages"});
  EXPECT_EQ(pages.stream, ParseExit::Stream::kStderr);
  EXPECT_EQ(pages.status, 2);
  // Only the head of the text is fixed, so subcommands after list can change without touching this
  // test.
  EXPECT_TRUE(pages.text.starts_with("Usage: lumarq-cli pages [OPTIONS] <COMMAND>\n\nCommands:\n  list\n"));
}

TEST(HelpTextTest, VersionOnTheTopLevelOnly) {
  const ParseExit version{ParseExit::Stream::kStdout, "lumarq-cli 1.0.0\n", 0};
  EXPECT_EQ(exit_of({"--version"}), version);
  EXPECT_EQ(exit_of({"-V"}), version);
  EXPECT_EQ(exit_of({"--json", "--version", "stats"}), version);
  // Named by the table, not by the file the program was started under.
  EXPECT_EQ(parse_cli(std::vector<std::string>{"/opt/other-name", "-V"}, FakeEnv()).error(), version);
  // After a subcommand the option is an error; only status 2 is fixed here, not the wording.
  EXPECT_EQ(exit_of({"search", "--version"}).status, 2);
  EXPECT_EQ(exit_of({"workflows", "list", "-V"}).status, 2);
}

TEST(HelpTextTest, HelpNeverShowsEnvironmentValues) {
  // None of these values may be a part of the normal help text, or the search below would fail
  // although nothing leaked.
  const std::map<std::string, std::string> env = {{"LUMARQ_LLM_API_KEY", "sk-secret-value"},
                                                  {"LUMARQ_LLM_BASE_URL", "https://user:pw@h/v1"},
                                                  {"LUMARQ_LLM_MODEL", "model-x"}};
  // Covers both routes to help: the first two ask for it, the last two get it as an error.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"ask", "-h"}, {}, {"pages"}}) {
    const ParseExit exit = exit_of(args, env);
    EXPECT_NE(exit.text.find("[env: LUMARQ_LLM_API_KEY]"), std::string::npos);
    for (const auto& [name, value] : env) EXPECT_EQ(exit.text.find(value), std::string::npos) << name;
  }
  EXPECT_EQ(exit_of({"--llm-api-key", "sk-given", "--help"}).text, kTopHelp);
}

// The name is what follows the last slash. The second argument replaces it when that part is
// empty, as for an empty path or for "dir/".
TEST(HelpTextTest, ProgramName) {
  EXPECT_EQ(program_name("/usr/local/bin/lumarq-cli", "x"), "lumarq-cli");
  EXPECT_EQ(program_name("wiki", "x"), "wiki");
  EXPECT_EQ(program_name("", "lumarq-cli"), "lumarq-cli");
  EXPECT_EQ(program_name("dir/", "lumarq-cli"), "lumarq-cli");
}

}  // namespace
}  // namespace cli
