/*
 * Pins the exact text of both output forms: a default report written directly, then one filled
 * report written directly in declaration order and as a value tree with sorted keys.
 */
#include "core/records/reindex_report.h"

#include <gtest/gtest.h>

namespace core::records {
namespace {

TEST(ReindexReportJsonTest, DirectAndTreeOrders) {
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_reindex_report(w, ReindexReport{});
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"scanned\": 0,\n"
            "  \"unchanged\": 0,\n"
            "  \"updated\": 0,\n"
            "  \"deleted\": 0,\n"
            "  \"errors\": 0,\n"
            "  \"blocks\": 0,\n"
            "  \"refs\": 0\n"
            "}");
  // The values initialize the fields in declaration order, from scanned 10 to refs at 2^64 - 1,
  // which must print with every digit instead of passing through a double.
  ReindexReport report{10, 6, 3, 1, 0, 42, 18446744073709551615u};
  EXPECT_EQ(to_json_string(report, json::JsonStyle::Compact),
            R"({"scanned":10,"unchanged":6,"updated":3,"deleted":1,"errors":0,"blocks":42,)"
            R"("refs":18446744073709551615})");
  EXPECT_EQ(json::to_json_text(reindex_report_to_json_value(report), json::JsonStyle::Compact),
            R"({"blocks":42,"deleted":1,"errors":0,"refs":18446744073709551615,"scanned":10,"unchanged":6,)"
            R"("updated":3})");
}

}  // namespace
}  // namespace core::records
