/*
 * Turns the ten counts into JSON through one table, whose entry order is the key order of direct
 * output.
 */
#include "core/records/wiki_stats.h"

namespace core::records {
namespace {

using S = WikiStats;
// Required entries are written even at zero, so a consumer finds all ten keys for an empty wiki
// too.
constexpr auto kWikiStatsTable =
    record_table<S>("WikiStats", required_field("pages", &S::pages), required_field("blocks", &S::blocks),
                    required_field("refs", &S::refs), required_field("dead_refs", &S::dead_refs),
                    required_field("unanchored_pages", &S::unanchored_pages), required_field("daily", &S::daily),
                    required_field("concepts", &S::concepts), required_field("sources", &S::sources),
                    required_field("generic", &S::generic), required_field("raw", &S::raw));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(WikiStats, wiki_stats, kWikiStatsTable)

}  // namespace core::records
