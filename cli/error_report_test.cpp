/*
 * Checks the pretty JSON of an error report, including that quotes and line feeds in the message
 * are escaped, so the message stays one valid JSON string.
 */
#include "cli/error_report.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using core::records::json::JsonStyle;

TEST(ErrorReportJsonTest, OkFalseThenEscapedMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"failed to open wiki index", "{\n  \"ok\": false,\n  \"error\": \"failed to open wiki index\"\n}"},
      {"bad \"name\"\nnext", "{\n  \"ok\": false,\n  \"error\": \"bad \\\"name\\\"\\nnext\"\n}"},
  };
  for (const auto& [message, text] : cases) {
    core::records::json::JsonWriter w(JsonStyle::Pretty);
    serialize_error_report(w, ErrorReport{.error = message});
    EXPECT_EQ(w.output(), text);
  }
}

}  // namespace
}  // namespace cli
