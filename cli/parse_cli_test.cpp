/*
 * Checks the way from arguments and environment values to a Cli or a ParseExit, mainly with tables
 * of cases run against the real command table. An accepted case compares the whole Cli, a refused
 * one the stream, the status and the full error text, so a changed default or wording in the
 * command table shows up here. The last test goes around the matcher and hands incomplete matches
 * to cli_from_matches, to reach the errors that arise only while the records are built.
 */
#include "cli/parse_cli.h"

#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "cli/command_table.h"

namespace cli {
namespace {

using Env = std::map<std::string, std::string>;

// parse_cli takes args[0] as the program path and does not match it. Without this element the
// first word of a case would be lost: {"stats"} would look like a program started with no
// arguments. The usage lines expected below name only the last component of the path, lumarq-cli.
std::vector<std::string> argv_of(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/lumarq-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Labels a case in failure messages. The brackets keep empty arguments and blanks visible:
// {"search", ""} becomes "[search][]", which differs from "[search]".
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

// The argument vector and the FakeEnv are temporaries that live until parse_cli has returned,
// which covers the span and the reference it takes. Cases that leave out `env` pass an empty map.
tl::expected<Cli, ParseExit> parse(const std::vector<std::string>& args, const Env& env = {}) {
  return parse_cli(argv_of(args), FakeEnv(env));
}

// The expected result when no global option is given: a default Cli with the command put in.
// cli_from_matches fills the temperature from the command table, so its default there and the one
// in Cli must agree, or the cases that set no temperature fail.
Cli with(CliCommand command) {
  Cli cli;
  cli.command = std::move(command);
  return cli;
}

// For cases with global options: `tweak` changes just the fields that the case is about, and the
// others keep the defaults that the comparison then checks too.
template <typename Tweak>
Cli with(CliCommand command, Tweak tweak) {
  // One argument selects the overload above, since Tweak cannot be deduced from this call; there
  // is no recursion.
  Cli cli = with(std::move(command));
  tweak(cli);
  return cli;
}

// The usage-error text as the parser prints it.
std::string usage_error_text(std::string_view message, std::string_view usage) {
  // Written out here instead of calling usage_error, so that a change in the layout, down to the
  // blank lines and the last line feed, makes the refusal tests fail.
  return "error: " + std::string(message) + "\n\nUsage: " + std::string(usage) +
         "\n\nFor more information, try '--help'.\n";
}

// One row of the table below. The arguments leave out the program path, which parse() adds, and an
// empty `env` means that no variable is set.
struct Accepted {
  std::vector<std::string> args;
  Env env;
  // Compared as a whole, so an option that the case does not mention must have its default.
  Cli expected;
};

// Each row is a full command line with the record it must give. Rows without options pin the
// defaults: a limit of 50 for search and the workflow list, 8 for ask, and depth 2 with limit 120
// for graph.
TEST(ParseCliTest, AcceptedCommandLines) {
  using P = std::filesystem::path;
  // The rows hold the rules for values at their edges. A limit may be 4294967295, the largest
  // 32-bit unsigned number, and "+5" and "-0" are read as 5 and 0. A property is split at its
  // first "=" and both halves are trimmed: "  status =  done  " gives status and done, "a=b=c"
  // gives a and b=c, and "key" gives no value at all, which is not the same as an empty one.
  // Repeated tags are collected in order, and "a,b" stays one tag.
  const Accepted cases[] = {
      {{"capabilities"}, {}, with(CapabilitiesCommand{})},
      {{"doctor"}, {}, with(DoctorCommand{})},
      {{"init"}, {}, with(InitCommand{})},
      {{"stats"}, {}, with(StatsCommand{})},
      {{"health"}, {}, with(HealthCommand{})},
      {{"reindex"}, {}, with(ReindexArgs{false})},
      {{"reindex", "--full"}, {}, with(ReindexArgs{true})},
      {{"pages", "list"}, {}, with(PagesCommand(PagesList{}))},
      {{"pages", "read", "pages/a.md"}, {}, with(PagesCommand(PagesRead{"pages/a.md"}))},
      {{"pages", "outline", "a"}, {}, with(PagesCommand(PagesOutline{"a"}))},
      {{"pages", "get", "a"}, {}, with(PagesCommand(PagesGet{"a"}))},
      {{"pages", "write", "a.md"}, {}, with(PagesCommand(WritePageArgs{"a.md", std::nullopt, std::nullopt}))},
      {{"pages", "write", "a.md", "--file", "new.md"}, {}, with(PagesCommand(WritePageArgs{"a.md", P("new.md"), {}}))},
      {{"pages", "write", "-", "--content="}, {}, with(PagesCommand(WritePageArgs{"-", {}, ""}))},
      // The next argument is an option's value whatever it looks like.
      {{"pages", "write", "a.md", "--content", "--json"}, {}, with(PagesCommand(WritePageArgs{"a.md", {}, "--json"}))},
      {{"search", "rust"}, {}, with(SearchArgs{"rust", 50, {}, {}, {}, {}})},
      {{"search", ""}, {}, with(SearchArgs{"", 50, {}, {}, {}, {}})},
      {{"search", "q", "--limit", "4294967295", "--page-kind", "concept", "--kind", "heading", "--tag", "a,b", "--tag",
        "c", "--property", "  status =  done  "},
       {},
       with(SearchArgs{"q", 4294967295u, "concept", "heading", {"a,b", "c"}, PropertyArg{"status", "done"}})},
      {{"search", "q", "--property", "a=b=c"}, {}, with(SearchArgs{"q", 50, {}, {}, {}, PropertyArg{"a", "b=c"}})},
      {{"search", "q", "--property=key"}, {}, with(SearchArgs{"q", 50, {}, {}, {}, PropertyArg{"key", {}}})},
      {{"search", "q", "--property", "=v"}, {}, with(SearchArgs{"q", 50, {}, {}, {}, PropertyArg{"", "v"}})},
      {{"search", "--limit=+5", "q"}, {}, with(SearchArgs{"q", 5, {}, {}, {}, {}})},
      {{"search", "q", "--limit", "-0"}, {}, with(SearchArgs{"q", 0, {}, {}, {}, {}})},
      {{"search", "--", "--json"}, {}, with(SearchArgs{"--json", 50, {}, {}, {}, {}})},
      {{"search", "--limit", "3", "--", "-x"}, {}, with(SearchArgs{"-x", 3, {}, {}, {}, {}})},
      {{"ask"}, {}, with(AskArgs{std::nullopt, false, 8})},
      {{"ask", "what is x?", "--stdin", "--limit", "3"}, {}, with(AskArgs{"what is x?", true, 3})},
      {{"ask", "help"}, {}, with(AskArgs{"help", false, 8})},
      {{"backlinks", "pages/a.md#b-1"}, {}, with(TargetArgs{"pages/a.md#b-1"})},
      {{"graph"}, {}, with(GraphArgs{{}, {}, 2, 120})},
      {{"graph", "--scope", "s", "--neighbors", "n", "--depth", "0", "--limit", "5"},
       {},
       with(GraphArgs{"s", "n", 0, 5})},
      {{"review"}, {}, with(ReviewArgs{{}})},
      {{"review", "--status", "flagged"}, {}, with(ReviewArgs{"flagged"})},
      // Paths are taken as given, bytes included.
      {{"import", "/tmp/r\xe9sum\xe9.pdf"}, {}, with(FileArg{P("/tmp/r\xe9sum\xe9.pdf")})},
      {{"ingest", "doc.pdf"}, {}, with(WorkflowFileArgs{P("doc.pdf"), {}, {}, false, false})},
      {{"ingest", "doc.pdf", "-i", "focus", "--auto-apply"},
       {},
       with(WorkflowFileArgs{P("doc.pdf"), "focus", {}, false, true})},
      {{"ingest", "-ifocus", "doc.pdf"}, {}, with(WorkflowFileArgs{P("doc.pdf"), "focus", {}, false, false})},
      {{"ingest", "doc.pdf", "-i=focus"}, {}, with(WorkflowFileArgs{P("doc.pdf"), "focus", {}, false, false})},
      {{"ingest", "doc.pdf", "--instructions-file", "i.txt"},
       {},
       with(WorkflowFileArgs{P("doc.pdf"), {}, P("i.txt"), false, false})},
      {{"ingest", "doc.pdf", "--instructions-stdin"}, {}, with(WorkflowFileArgs{P("doc.pdf"), {}, {}, true, false})},
      {{"maintain"}, {}, with(MaintainArgs{{}, {}, false, false, false})},
      {{"maintain", "--instructions", "tidy", "--full-reindex", "--auto-apply"},
       {},
       with(MaintainArgs{"tidy", {}, false, true, true})},
      {{"maintain", "--instructions-stdin"}, {}, with(MaintainArgs{{}, {}, true, false, false})},
      {{"workflows", "list"}, {}, with(WorkflowsCommand(WorkflowsList{50}))},
      {{"workflows", "list", "--limit", "3"}, {}, with(WorkflowsCommand(WorkflowsList{3}))},
      {{"workflows", "status", "t-1"}, {}, with(WorkflowsCommand(WorkflowsStatus{"t-1"}))},
      {{"workflows", "apply", "t-1"}, {}, with(WorkflowsCommand(WorkflowsApply{"t-1"}))},
      {{"workflows", "cancel", "t-1"}, {}, with(WorkflowsCommand(WorkflowsCancel{"t-1"}))},
      {{"workflows", "resume", "t-1"}, {}, with(WorkflowsCommand(WorkflowsResume{"t-1"}))},
      // Global options.
      {{"--wiki-root", " /w ", "--json", "stats"},
       {},
       with(StatsCommand{},
            [](Cli& c) {
              // The blanks around the path stay, unlike those around the halves of a property.
              c.wiki_root = P(" /w ");
              c.json = true;
            })},
      {{"--wiki-root=", "stats"}, {}, with(StatsCommand{}, [](Cli& c) { c.wiki_root = P(""); })},
      {{"--llm-enabled", "--llm-base-url", "http://h/v1", "--llm-api-key", "k", "--llm-model", "m", "--llm-temperature",
        "1.5", "stats"},
       {},
       with(StatsCommand{},
            [](Cli& c) {
              // LlmArgs is filled by position here: enabled, base URL, key, model, temperature.
              // Reordering its fields would break these initializers or silently swap the three
              // texts.
              c.llm = LlmArgs{true, "http://h/v1", "k", "m", 1.5f};
            })},
      {{"--llm-temperature", "-3", "stats"}, {}, with(StatsCommand{}, [](Cli& c) { c.llm.llm_temperature = -3.0f; })},
      {{"--llm-temperature", "1e50", "stats"},
       {},
       with(StatsCommand{}, [](Cli& c) { c.llm.llm_temperature = std::numeric_limits<float>::infinity(); })},
      // Environment fallbacks: used exactly as given, blank values included.
      {{"stats"}, {{"LUMARQ_LLM_ENABLED", "true"}}, with(StatsCommand{}, [](Cli& c) { c.llm.llm_enabled = true; })},
      {{"stats"}, {{"LUMARQ_LLM_ENABLED", "false"}}, with(StatsCommand{})},
      {{"stats"},
       {{"LUMARQ_LLM_BASE_URL", ""},
        {"LUMARQ_LLM_API_KEY", " "},
        {"LUMARQ_LLM_MODEL", " m "},
        {"LUMARQ_LLM_TEMPERATURE", "+0.7"}},
       with(StatsCommand{},
            [](Cli& c) {
              // The empty base URL is a value that was given, so it must arrive as "" and not as
              // an absent optional; the blanks around the model stay as well. The plus sign of
              // "+0.7" is accepted for the temperature.
              c.llm = LlmArgs{false, "", " ", " m ", 0.7f};
            })},
      // The command line wins over the environment.
      {{"stats", "--llm-model", "cli", "--llm-temperature", "1"},
       {{"LUMARQ_LLM_MODEL", "env"}, {"LUMARQ_LLM_TEMPERATURE", "0.7"}},
       with(StatsCommand{},
            [](Cli& c) {
              // Both variables are set to something else, "env" and 0.7, so a wrong order of
              // precedence would show in either field.
              c.llm.llm_model = "cli";
              c.llm.llm_temperature = 1.0f;
            })},
      // With the flag given, its variable is not consulted.
      {{"stats", "--llm-enabled"},
       {{"LUMARQ_LLM_ENABLED", "1"}},
       with(StatsCommand{}, [](Cli& c) { c.llm.llm_enabled = true; })},
      // An unrelated variable is ignored.
      {{"stats"}, {{"VESK_WIKI_ROOT", "/elsewhere"}}, with(StatsCommand{})},
  };
  // The checks below that start with ASSERT leave the whole test, so the first refused row hides
  // the rows after it. A row that is accepted with a wrong value is reported and the loop goes on.
  for (const Accepted& c : cases) {
    // Adds the arguments to any failure reported in this round of the loop.
    SCOPED_TRACE(joined(c.args));
    const auto result = parse(c.args, c.env);
    // Has to stop the test: reading *result without a value is undefined behaviour.
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(ParseCliTest, GlobalOptionsAreAcceptedAtAnyDepth) {
  // The base URL is left absent, so the variants also show that options given at different depths
  // do not fill a field that none of them named.
  const Cli expected = with(WorkflowsCommand(WorkflowsStatus{"t-9"}), [](Cli& c) {
    c.json = true;
    c.wiki_root = std::filesystem::path("/w");
    c.llm = LlmArgs{true, std::nullopt, "key", "m", 0.5f};
  });
  // The same options stand before the subcommands, between and after them, and only after the last
  // positional. The forms "--wiki-root=/w" and "--wiki-root /w" are mixed in, as both must give
  // the same path at any of these places.
  const std::vector<std::vector<std::string>> variants = {
      {"--json", "--wiki-root", "/w", "--llm-enabled", "--llm-api-key", "key", "--llm-model", "m", "--llm-temperature",
       "0.5", "workflows", "status", "t-9"},
      {"workflows", "--json", "--llm-enabled", "status", "--wiki-root=/w", "t-9", "--llm-api-key=key", "--llm-model",
       "m", "--llm-temperature", "0.5"},
      {"workflows", "status", "t-9", "--llm-temperature=0.5", "--llm-model=m", "--llm-api-key", "key", "--llm-enabled",
       "--wiki-root", "/w", "--json"},
  };
  for (const auto& args : variants) {
    SCOPED_TRACE(joined(args));
    const auto result = parse(args);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, expected);
  }
}

// Kept out of the table of accepted lines because NaN is unequal to itself: comparing two whole
// Cli values that hold it would fail even when parsing was right. Both spellings, "nan" from the
// command line and "NaN" from the environment, must be read as a number and not refused.
TEST(ParseCliTest, NotANumberTemperature) {
  for (const auto& [args, env] : std::vector<std::pair<std::vector<std::string>, Env>>{
           {{"--llm-temperature", "nan", "stats"}, {}},
           {{"stats"}, {{"LUMARQ_LLM_TEMPERATURE", "NaN"}}},
       }) {
    const auto result = parse(args, env);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    // A plain == could not be used here, for the same reason.
    EXPECT_TRUE(std::isnan(result->llm.llm_temperature));
  }
}

// One row of the refusals. `message` is the text after "error: " and `usage` the text after
// "Usage: "; usage_error_text puts the fixed parts around them.
struct Refused {
  std::vector<std::string> args;
  Env env;
  std::string message;
  // Names the command that had been reached when the problem was found, which need not be the last
  // one on the command line.
  std::string usage;
};

// The usage column follows the parser's progress from left to right. In {"-x", "stats"} the bad
// option comes before the subcommand, so the top-level usage is expected; in {"stats",
// "--bogus=1"} the subcommand is already known, so its own usage is. An environment value is
// reported against the command that was reached, even though no argument caused the error.
TEST(ParseCliTest, RefusedCommandLines) {
  const std::string top = "lumarq-cli [OPTIONS] <COMMAND>";
  const std::string search = "lumarq-cli search [OPTIONS] <QUERY>";
  const std::string stats = "lumarq-cli stats [OPTIONS]";
  // Joined on after the option's name, since limit and depth share this reason. The bounds are
  // those of a 32-bit unsigned number: 4294967296 is one too many and is refused, while the
  // accepted table has 4294967295.
  const std::string u32_reason = ": expected an integer from 0 to 4294967295";
  // "{}" marks where the refused value goes. The whole text also names the variable, because the
  // user may not have typed the option at all.
  const std::string bad_enabled =
      "invalid value '{}' for '--llm-enabled' (from environment variable LUMARQ_LLM_ENABLED)"
      ": expected 'true' or 'false'";
  // Fills in the value: enabled("1") gives "invalid value '1' for '--llm-enabled' ...", and
  // enabled("") gives a pair of quotes with nothing between them.
  const auto enabled = [&](std::string_view value) {
    // Works on a copy, so the pattern still has its "{}" for the next call.
    std::string text = bad_enabled;
    return text.replace(text.find("{}"), 2, value);
  };
  // Things to keep in mind when adding rows. Names must match in full and in case, so "--lim",
  // "--JSON" and "Stats" are unknown. A flag refuses a value even when it is empty, as in
  // "--json=". A repeated option is refused even with the same value, at different depths, or once
  // by its short and once by its long name. In a conflict the option that came first is named
  // first. Bytes that are not UTF-8 are replaced by U+FFFD where an unexpected argument is echoed,
  // but a text value that holds them is refused without being echoed.
  const Refused cases[] = {
      // Unknown subcommands, options and arguments.
      {{"nosuch"}, {}, "the subcommand 'nosuch' wasn't recognized", top},
      {{"pages", "remove", "a"},
       {},
       "the subcommand 'remove' wasn't recognized",
       "lumarq-cli pages [OPTIONS] <COMMAND>"},
      {{"Stats"}, {}, "the subcommand 'Stats' wasn't recognized", top},
      {{"--", "stats"}, {}, "unexpected argument 'stats' found", top},
      {{"stats", "extra"}, {}, "unexpected argument 'extra' found", stats},
      {{"stats", "--bogus=1"}, {}, "unexpected argument '--bogus' found", stats},
      {{"-x", "stats"}, {}, "unexpected argument '-x' found", top},
      {{"search", "q", "-5"}, {}, "unexpected argument '-5' found", search},
      {{"search", "q", "r"}, {}, "unexpected argument 'r' found", search},
      {{"search", "q", "--JSON"}, {}, "unexpected argument '--JSON' found", search},
      {{"search", "q", "-i", "x"}, {}, "unexpected argument '-i' found", search},
      {{"search", "q", "--lim", "3"}, {}, "unexpected argument '--lim' found", search},
      {{"stats", "--version"}, {}, "unexpected argument '--version' found", stats},
      {{"pages", "list", "-V"}, {}, "unexpected argument '-V' found", "lumarq-cli pages list [OPTIONS]"},
      {{"stats", "help"}, {}, "unexpected argument 'help' found", stats},
      {{"help", "nosuch"}, {}, "the subcommand 'nosuch' wasn't recognized", top},
      {{"help", "stats", "x"}, {}, "unexpected argument 'x' found", stats},
      {{"stats", "bad\xff"}, {}, "unexpected argument 'bad\xef\xbf\xbd' found", stats},
      // Missing subcommands and positionals.
      {{"--json"}, {}, "a subcommand is required but one was not provided", top},
      {{"workflows", "--json"},
       {},
       "a subcommand is required but one was not provided",
       "lumarq-cli workflows [OPTIONS] <COMMAND>"},
      {{"search"}, {}, "the following required argument was not provided: <QUERY>", search},
      {{"search", "--limit", "3"}, {}, "the following required argument was not provided: <QUERY>", search},
      {{"backlinks"},
       {},
       "the following required argument was not provided: <TARGET>",
       "lumarq-cli backlinks [OPTIONS] <TARGET>"},
      {{"import", "--json"},
       {},
       "the following required argument was not provided: <PATH>",
       "lumarq-cli import [OPTIONS] <PATH>"},
      {{"ingest", "-i", "x"},
       {},
       "the following required argument was not provided: <PATH>",
       "lumarq-cli ingest [OPTIONS] <PATH>"},
      {{"pages", "write"},
       {},
       "the following required argument was not provided: <PAGE>",
       "lumarq-cli pages write [OPTIONS] <PAGE>"},
      {{"workflows", "resume"},
       {},
       "the following required argument was not provided: <TASK_ID>",
       "lumarq-cli workflows resume [OPTIONS] <TASK_ID>"},
      // Option values.
      {{"search", "q", "--limit"}, {}, "a value is required for '--limit <LIMIT>' but none was supplied", search},
      {{"ingest", "d", "-i"},
       {},
       "a value is required for '--instructions <INSTRUCTIONS>' but none was supplied",
       "lumarq-cli ingest [OPTIONS] <PATH>"},
      {{"stats", "--wiki-root"}, {}, "a value is required for '--wiki-root <PATH>' but none was supplied", stats},
      {{"search", "q", "--limit", "-1"}, {}, "invalid value '-1' for '--limit <LIMIT>'" + u32_reason, search},
      {{"search", "q", "--limit", "4294967296"},
       {},
       "invalid value '4294967296' for '--limit <LIMIT>'" + u32_reason,
       search},
      {{"search", "q", "--limit=abc"}, {}, "invalid value 'abc' for '--limit <LIMIT>'" + u32_reason, search},
      {{"search", "q", "--limit", "0x10"}, {}, "invalid value '0x10' for '--limit <LIMIT>'" + u32_reason, search},
      {{"search", "q", "--limit", " 7"}, {}, "invalid value ' 7' for '--limit <LIMIT>'" + u32_reason, search},
      {{"search", "q", "--limit="}, {}, "invalid value '' for '--limit <LIMIT>'" + u32_reason, search},
      {{"graph", "--depth", "2.5"},
       {},
       "invalid value '2.5' for '--depth <DEPTH>'" + u32_reason,
       "lumarq-cli graph [OPTIONS]"},
      {{"--llm-temperature", "warm", "stats"},
       {},
       "invalid value 'warm' for '--llm-temperature <LLM_TEMPERATURE>': expected a number",
       top},
      {{"stats", "--llm-temperature", "0,5"},
       {},
       "invalid value '0,5' for '--llm-temperature <LLM_TEMPERATURE>': expected a number",
       stats},
      {{"search", "\xff"}, {}, "invalid UTF-8 in the value of '<QUERY>'", search},
      {{"search", "q", "--property", "k=\xff"}, {}, "invalid UTF-8 in the value of '--property <PROPERTY>'", search},
      // Flags take no value.
      {{"reindex", "--full=false"},
       {},
       "unexpected value 'false' for '--full' found; no more were expected",
       "lumarq-cli reindex [OPTIONS]"},
      {{"--json=", "stats"}, {}, "unexpected value '' for '--json' found; no more were expected", top},
      {{"stats", "--llm-enabled=false"},
       {},
       "unexpected value 'false' for '--llm-enabled' found; no more were expected",
       stats},
      {{"stats", "--help=yes"}, {}, "unexpected value 'yes' for '--help' found; no more were expected", stats},
      // At most once.
      {{"search", "q", "--limit", "1", "--limit", "1"},
       {},
       "the argument '--limit <LIMIT>' cannot be used multiple times",
       search},
      {{"--json", "stats", "--json"}, {}, "the argument '--json' cannot be used multiple times", stats},
      {{"reindex", "--full", "--full"},
       {},
       "the argument '--full' cannot be used multiple times",
       "lumarq-cli reindex [OPTIONS]"},
      {{"ingest", "d", "-i", "a", "--instructions", "b"},
       {},
       "the argument '--instructions <INSTRUCTIONS>' cannot be used multiple times",
       "lumarq-cli ingest [OPTIONS] <PATH>"},
      {{"--llm-model", "a", "pages", "list", "--llm-model", "b"},
       {},
       "the argument '--llm-model <LLM_MODEL>' cannot be used multiple times",
       "lumarq-cli pages list [OPTIONS]"},
      // Conflicts, named in command-line order.
      {{"pages", "write", "p", "--file", "f", "--content", "c"},
       {},
       "the argument '--file <FILE>' cannot be used with '--content <CONTENT>'",
       "lumarq-cli pages write [OPTIONS] <PAGE>"},
      {{"pages", "write", "p", "--content", "c", "--file", "f"},
       {},
       "the argument '--content <CONTENT>' cannot be used with '--file <FILE>'",
       "lumarq-cli pages write [OPTIONS] <PAGE>"},
      {{"ingest", "d", "--instructions", "x", "--instructions-stdin"},
       {},
       "the argument '--instructions <INSTRUCTIONS>' cannot be used with '--instructions-stdin'",
       "lumarq-cli ingest [OPTIONS] <PATH>"},
      {{"ingest", "d", "--instructions-file", "f", "-i", "x"},
       {},
       "the argument '--instructions-file <INSTRUCTIONS_FILE>' cannot be used with '--instructions <INSTRUCTIONS>'",
       "lumarq-cli ingest [OPTIONS] <PATH>"},
      {{"maintain", "--instructions-stdin", "--instructions-file", "f"},
       {},
       "the argument '--instructions-stdin' cannot be used with '--instructions-file <INSTRUCTIONS_FILE>'",
       "lumarq-cli maintain [OPTIONS]"},
      // Environment values get the option's checks.
      {{"stats"}, {{"LUMARQ_LLM_ENABLED", "1"}}, enabled("1"), stats},
      {{"stats"}, {{"LUMARQ_LLM_ENABLED", ""}}, enabled(""), stats},
      {{"stats"}, {{"LUMARQ_LLM_ENABLED", "TRUE"}}, enabled("TRUE"), stats},
      {{"--json", "capabilities"},
       {{"LUMARQ_LLM_ENABLED", "yes"}},
       enabled("yes"),
       "lumarq-cli capabilities [OPTIONS]"},
      {{"stats"},
       {{"LUMARQ_LLM_TEMPERATURE", ""}},
       "invalid value '' for '--llm-temperature <LLM_TEMPERATURE>' (from environment variable LUMARQ_LLM_TEMPERATURE)"
       ": expected a number",
       stats},
      // The key's value is never echoed.
      {{"stats"},
       {{"LUMARQ_LLM_API_KEY", "sk-\xff"}},
       "invalid UTF-8 in the value of '--llm-api-key <LLM_API_KEY>' (from environment variable LUMARQ_LLM_API_KEY)",
       stats},
      {{"stats", "--llm-api-key", "sk-\xff"}, {}, "invalid UTF-8 in the value of '--llm-api-key <LLM_API_KEY>'", stats},
  };
  // The first row that is accepted by mistake ends the test, because error() may not be read on a
  // result that has a value. Differences in stream, status or text are reported and the loop goes
  // on.
  for (const Refused& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto result = parse(c.args, c.env);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().stream, ParseExit::Stream::kStderr);
    EXPECT_EQ(result.error().status, 2);
    // Compares the complete text, so a value that must not be echoed, such as the API key, would
    // be noticed if it appeared anywhere in it.
    EXPECT_EQ(result.error().text, usage_error_text(c.message, c.usage));
  }
}

// The order of the arguments decides between help and an error, as the matcher stops at the first
// thing that settles the outcome. The environment is different: its values come last, whatever the
// command line holds.
TEST(ParseCliTest, FirstProblemWins) {
  // Help met before a bad value prints the help; a bad value met first is the error.
  auto result = parse({"search", "-h", "--limit", "abc"});
  // Help is no Cli, so it arrives as the error side of the result as well; only the status, 0 or
  // 2, tells it from a usage error.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 0);
  // The same arguments with the help option moved behind the bad limit: now "abc" is met first.
  result = parse({"search", "--limit", "abc", "-h"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 2);
  // A bad environment value does not hide help or version.
  for (const char* ask : {"--help", "--version"}) {
    // The value "1" is refused for this variable in the table above, so a status of 0 shows that
    // the request for help or version was settled without it.
    result = parse({ask}, {{"LUMARQ_LLM_ENABLED", "1"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 0) << ask;
  }
}

// Uses parse_cli directly, since parse() puts a fixed program path in front.
TEST(ParseCliTest, UsageNamesTheProgramAsStarted) {
  // The directory part is dropped from "./bin/wiki", so the usage line starts with "wiki".
  const auto result = parse_cli(std::vector<std::string>{"./bin/wiki", "search"}, FakeEnv());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, usage_error_text("the following required argument was not provided: <QUERY>",
                                                  "wiki search [OPTIONS] <QUERY>"));
}

TEST(ParseCliTest, ArgcArgvForm) {
  // Here argv[0] is the program name, which the array form must pass on unmatched like the other
  // one. The flag stands between the subcommand and its positional, so a wrong offset or a dropped
  // last element would change the result.
  const char* argv[] = {"lumarq-cli", "pages", "read", "--json", "a.md"};
  const auto result = parse_cli(5, argv, FakeEnv());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, with(PagesCommand(PagesRead{"a.md"}), [](Cli& c) { c.json = true; }));
}

// Matches that lack what the table guarantees are reported against a fresh table.
TEST(ParseCliTest, LateErrorsFromInconsistentMatches) {
  // Must stay alive through the whole test, since the matches below keep pointers into it.
  const CommandDef root = build_cli_command();
  const std::string top = "lumarq-cli [OPTIONS] <COMMAND>";
  // A command with neither subcommands nor a builder, which gets past both checks in
  // command_from_matches and reaches the "wasn't recognized" error.
  const CommandDef bogus = [] {
    CommandDef def;
    def.name = "bogus";
    return def;
  }();

  // Holds just the root level, so the loop over the subcommands has nothing to visit. The two
  // empty lists stand for a level at which no argument was matched.
  ArgMatches no_command{"lumarq-cli", {CommandMatch{&root, {}, {}}}};
  // The top-level reader asks for the temperature before the command is built. It is supplied here
  // so that the first problem noted is the one each case is about; the copies made below carry it
  // along.
  no_command.path[0].options.push_back({root.find_option("llm-temperature"), 0.2f});
  auto result = cli_from_matches(no_command);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, usage_error_text("a subcommand is required but one was not provided", top));

  // Copied, not built anew, so that the program name and the temperature are those of the first
  // case.
  ArgMatches no_query = no_command;
  no_query.path.push_back(CommandMatch{root.find_subcommand("search"), {}, {}});
  result = cli_from_matches(no_query);
  ASSERT_FALSE(result.has_value());
  // An error this late names the argument by its plain name, "query", where the matcher writes
  // "<QUERY>". The usage line is the top-level one, although the search command was reached.
  EXPECT_EQ(result.error().text, usage_error_text("the following required argument was not provided: query", top));

  ArgMatches no_limit = no_command;
  no_limit.path.push_back(CommandMatch{root.find_subcommand("workflows"), {}, {}});
  // Two levels are needed here: workflows has subcommands and is passed over, then the builder of
  // list asks for a limit. The matcher would have supplied the default of 50; these matches have
  // none.
  no_limit.path.push_back(CommandMatch{root.find_subcommand("workflows")->find_subcommand("list"), {}, {}});
  result = cli_from_matches(no_limit);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, usage_error_text("the following required argument was not provided: limit", top));

  // The name "bogus" is absent from the real table, yet the error can quote it because it is taken
  // from the definition that the match points to.
  ArgMatches unknown = no_command;
  unknown.path.push_back(CommandMatch{&bogus, {}, {}});
  result = cli_from_matches(unknown);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, usage_error_text("the subcommand 'bogus' wasn't recognized", top));
}

}  // namespace
}  // namespace cli
