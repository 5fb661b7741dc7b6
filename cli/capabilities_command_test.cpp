/*
 * Checks the report against the command table, the failure when no wiki root can be found, and
 * both printed forms. The tests that build a report first set the environment through ScopedEnv,
 * because the root is resolved from it.
 */
#include "cli/capabilities_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/command_table.h"
#include "cli/output.h"
#include "core/test_support/scoped_env.h"

namespace cli {
namespace {

// The full document is compared byte for byte by the end-to-end tests; here
// the report is held against the command-line definition it is built from.
TEST(CapabilitiesTest, DescribesEverySubcommandOfTheDefinitionInOrder) {
  core::test_support::ScopedEnv env;
  env.set("VESK_WIKI_ROOT", "/nonexistent/wiki");
  auto report = build_capabilities();
  ASSERT_TRUE(report);

  const CommandDef definition = build_cli_command();
  // ASSERT, because the loop indexes both lists with the same counter.
  ASSERT_EQ(report->commands.size(), definition.subcommands.size());
  for (size_t i = 0; i < report->commands.size(); ++i) {
    const CommandInfo& info = report->commands[i];
    const std::string_view name = definition.subcommands[i].name;
    // Cuts the label at the first space, so "pages list/read" compares as "pages". A label without
    // a space stays whole, as find then returns npos.
    EXPECT_EQ(info.name.substr(0, info.name.find(' ')), name);
    EXPECT_FALSE(info.description.empty()) << name;
  }
  // These fixed indexes depend on the table's order, so inserting or moving a command means
  // changing them.
  EXPECT_EQ(report->commands[5].name, "pages list/read/write/outline/get");
  EXPECT_EQ(report->commands[15].name, "workflows");
  EXPECT_FALSE(report->commands[0].mutates_wiki);
  EXPECT_TRUE(report->commands[1].mutates_wiki);

  EXPECT_EQ(report->wiki_root, "/nonexistent/wiki");
  EXPECT_EQ(report->llm_env,
            (std::vector<std::string>{"LUMARQ_LLM_ENABLED", "LUMARQ_LLM_BASE_URL", "LUMARQ_LLM_API_KEY",
                                      "LUMARQ_LLM_MODEL", "LUMARQ_LLM_TEMPERATURE"}));
  EXPECT_EQ(report->stdin_inputs.size(), 4u);
  // Describing the wiki must not create its folder.
  EXPECT_FALSE(std::filesystem::exists("/nonexistent/wiki"));
}

TEST(CapabilitiesTest, WithoutAnyRootItFails) {
  core::test_support::ScopedEnv env;
  env.unset("VESK_WIKI_ROOT");
  // Unset as well, since a home directory would otherwise supply a root.
  env.unset("HOME");
  auto report = build_capabilities();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().joined(), "Could not find home directory");
}

TEST(CapabilitiesTest, PrintsTextLinesOrTheJsonRecord) {
  // Name and version keep the report's own defaults, so the expected text below has to change with
  // the version.
  CapabilitiesReport report;
  report.wiki_root = "/w";
  report.commands = {{"capabilities", "Describe.", false}, {"pages list/read", "Pages.", true}};
  report.stdin_inputs = {"ask --stdin"};

  std::ostringstream text;
  ASSERT_TRUE(print_capabilities(false, report, text));
  EXPECT_EQ(text.str(), "lumarq-cli 1.0.0\nwiki_root=/w\ncapabilities\tDescribe.\npages list/read\tPages.\n");

  std::ostringstream json;
  ASSERT_TRUE(print_capabilities(true, report, json));
  // Compares with pretty_json itself, so this checks the single line feed at the end and not the
  // JSON layout.
  EXPECT_EQ(json.str(), pretty_json(report) + "\n");
}

}  // namespace
}  // namespace cli
