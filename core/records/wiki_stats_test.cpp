/*
 * Pins the names and order of the ten keys in direct output, with all counts at zero and then with
 * a different value in each.
 */
#include "core/records/wiki_stats.h"

#include <gtest/gtest.h>

namespace core::records {
namespace {

TEST(WikiStatsJsonTest, TenCountsInOrder) {
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_wiki_stats(w, WikiStats{});
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"pages\": 0,\n"
            "  \"blocks\": 0,\n"
            "  \"refs\": 0,\n"
            "  \"dead_refs\": 0,\n"
            "  \"unanchored_pages\": 0,\n"
            "  \"daily\": 0,\n"
            "  \"concepts\": 0,\n"
            "  \"sources\": 0,\n"
            "  \"generic\": 0,\n"
            "  \"raw\": 0\n"
            "}");
  // Distinct values reveal two swapped table entries, which zeros would hide; the last is 2^32 -
  // 1, the largest a field holds.
  EXPECT_EQ(to_json_string(WikiStats{1, 2, 3, 4, 5, 6, 7, 8, 9, 4294967295u}, json::JsonStyle::Compact),
            R"({"pages":1,"blocks":2,"refs":3,"dead_refs":4,"unanchored_pages":5,"daily":6,"concepts":7,)"
            R"("sources":8,"generic":9,"raw":4294967295})");
}

}  // namespace
}  // namespace core::records
