/*
 * Checks the exact bytes that the output helpers write and the error they give on a stream that
 * has failed.
 */
#include "cli/output.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/records/page.h"

namespace cli {
namespace {

TEST(Output, WritesJsonAndTextWithOneLineFeed) {
  std::ostringstream out;
  ASSERT_TRUE(write_json_output(out, std::vector<core::records::Page>{}));
  ASSERT_TRUE(write_output_line(out, join_lines({})));
  ASSERT_TRUE(write_output_line(out, join_lines({"a", "b"})));
  ASSERT_TRUE(write_output(out, "raw"));
  // The empty list of lines gives "", so its output is the bare second line feed; "raw" gets none.
  EXPECT_EQ(out.str(), "[]\n\na\nb\nraw");
}

TEST(Output, ReportsAFailedStream) {
  std::ostringstream out;
  // Sets the failure by hand, with no real broken pipe needed.
  out.setstate(std::ios::badbit);
  auto result = write_output_line(out, "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "failed to write to standard output");
}

}  // namespace
}  // namespace cli
