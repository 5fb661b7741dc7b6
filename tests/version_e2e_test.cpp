/*
 * Runs the program with --version and expects one exact line, no error text and status 0.
 */
#include <gtest/gtest.h>

#include "tests/cli_runner.h"

namespace e2e {
namespace {

TEST(VersionTest, PrintsVersionToStdout) {
  RunResult r = run_cli({"--version"});
  EXPECT_EQ(r.out, "lumarq-cli 1.0.0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace e2e
