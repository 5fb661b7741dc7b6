/*
 * Pins the exact JSON of the doctor records: key order, nesting, nulls for absent values and both
 * output styles. Since the text is compared whole, renaming or moving a key in the tables breaks
 * these tests.
 */
#include "cli/doctor_report.h"

#include <gtest/gtest.h>

#include "core/records/reindex_report.h"

namespace cli {
namespace {

using core::records::json::JsonStyle;
using core::records::json::to_json_string;

TEST(DoctorReportJsonTest, FailedSyncPretty) {
  // Only a few members are set; the others show the defaults, such as ok being false and the
  // absent model written as null.
  DoctorReport report;
  report.wiki_root = "/w";
  // One folder is enough here: the writer takes the list as it is and does not require all six.
  report.directories = {{"daily", "/w/daily", false}};
  report.index.error = "failed to open wiki index";
  report.llm.using_fallback = true;
  core::records::json::JsonWriter w(JsonStyle::Pretty);
  serialize_doctor_report(w, report);
  // An empty list stays on one line as "[]" even in pretty style.
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"ok\": false,\n"
            "  \"wiki_root\": \"/w\",\n"
            "  \"directories\": [\n"
            "    {\n"
            "      \"name\": \"daily\",\n"
            "      \"path\": \"/w/daily\",\n"
            "      \"exists\": false\n"
            "    }\n"
            "  ],\n"
            "  \"index\": {\n"
            "    \"open\": false,\n"
            "    \"synced\": false,\n"
            "    \"stats\": null,\n"
            "    \"error\": \"failed to open wiki index\"\n"
            "  },\n"
            "  \"llm\": {\n"
            "    \"enabled\": false,\n"
            "    \"base_url_configured\": false,\n"
            "    \"api_key_configured\": false,\n"
            "    \"model_configured\": false,\n"
            "    \"model\": null,\n"
            "    \"using_fallback\": true\n"
            "  },\n"
            "  \"recommendations\": []\n"
            "}");
}

TEST(DoctorReportJsonTest, SyncCountsComeOutSorted) {
  // Inside "stats" the keys are sorted, from "blocks" to "updated", while the record around it
  // keeps its table order. The input reads 5 scanned, 4 unchanged, 1 updated, then 9 blocks and 2
  // refs.
  IndexStatus status{true, true, core::records::reindex_report_to_json_value({5, 4, 1, 0, 0, 9, 2}), std::nullopt};
  EXPECT_EQ(to_json_string(status, JsonStyle::Compact),
            R"({"open":true,"synced":true,"stats":{"blocks":9,"deleted":0,"errors":0,"refs":2,"scanned":5,)"
            R"("unchanged":4,"updated":1},"error":null})");
  // A model that is present is written as a plain string, without any wrapper for the optional.
  LlmStatus llm{true, true, false, true, "m-1", false};
  EXPECT_EQ(to_json_string(llm, JsonStyle::Compact),
            R"({"enabled":true,"base_url_configured":true,"api_key_configured":false,"model_configured":true,)"
            R"("model":"m-1","using_fallback":false})");
}

}  // namespace
}  // namespace cli
