/*
 * Checks how error chains are built, extended and joined, and how lift turns core results into CLI
 * results. Expected chains are written out in full, so both the order and the number of messages
 * count.
 */
#include "cli/cli_error.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using core::base::WikiError;

TEST(CliError, ChainsContextOverCoreErrors) {
  struct Case {
    CliError error;
    std::vector<std::string> chain;
    std::string joined;
  };
  // An SQL error's message already contains its cause, so the joined text repeats it; a missing
  // page has no cause and gives a single message. Context goes in front of the system's message.
  const Case cases[] = {
      {CliError::message("question is empty"), {"question is empty"}, "question is empty"},
      {CliError::from_wiki(WikiError::sql("no such table: x")),
       {"sqlite error: no such table: x", "no such table: x"},
       "sqlite error: no such table: x: no such table: x"},
      {CliError::from_wiki(WikiError::page_not_found("a")), {"page not found: a"}, "page not found: a"},
      {CliError::from_os(core::base::OsError{"Permission denied (os error 13)"})
           .with_context("failed to create wiki directories"),
       {"failed to create wiki directories", "Permission denied (os error 13)"},
       "failed to create wiki directories: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.chain(), c.chain);
    EXPECT_EQ(c.error.outermost(), c.chain.front());
    EXPECT_EQ(c.error.joined(), c.joined);
  }
}

TEST(CliError, LiftKeepsValuesAndConvertsErrors) {
  core::base::WikiResult<int> ok = 3;
  EXPECT_EQ(*lift(std::move(ok)), 3);
  // A void result takes lift's other overload and has no value to move, yet its error converts in
  // the same way.
  core::base::OsResult<void> bad = tl::unexpected(core::base::OsError{"gone"});
  auto lifted = lift(std::move(bad));
  ASSERT_FALSE(lifted);
  EXPECT_EQ(lifted.error().chain(), std::vector<std::string>{"gone"});
}

}  // namespace
}  // namespace cli
