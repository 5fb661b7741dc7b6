/*
 * Pins down the two pure helpers behind the program's failure output: which raw arguments switch
 * on JSON errors, and the exact bytes of an error in either form.
 */
#include "cli/cli_main.h"

#include <gtest/gtest.h>

#include <vector>

namespace cli {
namespace {

TEST(JsonErrorSwitch, OnlyTheExactItemCounts) {
  struct Case {
    std::vector<const char*> args;
    bool on;
  };
  const std::vector<Case> cases = {
      {{"lumarq-cli", "stats", "--json"}, true},
      {{"lumarq-cli", "search", "--", "--json"}, true},  // a positional value counts too
      {{"lumarq-cli", "--wiki-root", "--json", "stats"}, true},
      {{"--json", "stats"}, true},  // the program path is an item like any other
      {{"lumarq-cli", "stats", "--json=true"}, false},
      {{"lumarq-cli", "stats", "--JSON"}, false},
      {{"lumarq-cli", "stats", " --json"}, false},
      {{"lumarq-cli", "stats"}, false},
  };
  // The message names the last argument, which identifies the failing row.
  for (const auto& c : cases) EXPECT_EQ(json_error_switch(c.args), c.on) << c.args.back();
}

TEST(ErrorExitText, TextChainOrJsonOutermost) {
  // Two links in the chain show the difference: text joins both, while JSON keeps only the context
  // added last.
  CliError error = CliError::from_os(core::base::OsError{"Not a directory (os error 20)"})
                       .with_context("failed to create wiki directories");
  EXPECT_EQ(error_exit_text(error, false), "error: failed to create wiki directories: Not a directory (os error 20)\n");
  EXPECT_EQ(error_exit_text(error, true),
            "{\n  \"ok\": false,\n  \"error\": \"failed to create wiki directories\"\n}\n");

  // JSON escapes the quotes, backslash, line feed and tab; the text form writes them raw, so one
  // error may span lines.
  CliError quoted = CliError::message("bad \"name\"\\\n\tend");
  EXPECT_EQ(error_exit_text(quoted, true), "{\n  \"ok\": false,\n  \"error\": \"bad \\\"name\\\"\\\\\\n\\tend\"\n}\n");
  EXPECT_EQ(error_exit_text(quoted, false), "error: bad \"name\"\\\n\tend\n");
}

}  // namespace
}  // namespace cli
