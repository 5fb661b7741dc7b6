#include "core/index/writeback/line_diff.h"

#include <gtest/gtest.h>

namespace core::index::writeback {
namespace {

TEST(LineDiffTest, SetMembershipNotSequence) {
  struct Case {
    const char* before;
    const char* after;
    const char* diff;
  };
  const Case cases[] = {
      {"a\nb\n", "a\nb\n", ""},
      {"", "", ""},
      // Line endings and a final line feed are not differences of lines.
      {"a\nb", "a\nb\n", "--- before\n+++ after\n"},
      {"a\r\nb\r\n", "a\nb\n", "--- before\n+++ after\n"},
      {"", "x ^b-aaaaaaaa\n", "--- before\n+++ after\n+x ^b-aaaaaaaa\n"},
      // A moved line is not shown; every copy of a missing line is.
      {"a\nb\nc\n", "c\na\nb\n", "--- before\n+++ after\n"},
      {"x\ny\nx\n", "y\nz\n", "--- before\n+++ after\n-x\n-x\n+z\n"},
      {"keep\nold\n", "keep\n\nnew\n", "--- before\n+++ after\n-old\n+\n+new\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_diff(c.before, c.after), c.diff) << c.before << "|" << c.after;
}

}  // namespace
}  // namespace core::index::writeback
