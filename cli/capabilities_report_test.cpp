/*
 * Pins the whole pretty-printed text of a capabilities report, so a renamed key, a changed key
 * order or a different indent fails the test.
 */
#include "cli/capabilities_report.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using core::records::json::JsonStyle;

TEST(CapabilitiesReportJsonTest, PrettyWithFixedMembers) {
  // The name, version and json_errors members keep their defaults, so the expected text below also
  // depends on kProgramName and kProgramVersion.
  CapabilitiesReport report;
  report.wiki_root = "/w";
  report.commands = {{"search", "Search blocks and pages", false}};
  report.stdin_inputs = {"ask --stdin"};
  report.llm_env = {"LUMARQ_LLM_ENABLED"};
  core::records::json::JsonWriter w(JsonStyle::Pretty);
  serialize_capabilities_report(w, report);
  // A nested command object indents two levels deeper than the report's own keys, and no newline
  // follows the closing brace.
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"name\": \"lumarq-cli\",\n"
            "  \"version\": \"1.0.0\",\n"
            "  \"wiki_root\": \"/w\",\n"
            "  \"commands\": [\n"
            "    {\n"
            "      \"name\": \"search\",\n"
            "      \"description\": \"Search blocks and pages\",\n"
            "      \"mutates_wiki\": false\n"
            "    }\n"
            "  ],\n"
            "  \"json_errors\": true,\n"
            "  \"stdin_inputs\": [\n"
            "    \"ask --stdin\"\n"
            "  ],\n"
            "  \"llm_env\": [\n"
            "    \"LUMARQ_LLM_ENABLED\"\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace cli
