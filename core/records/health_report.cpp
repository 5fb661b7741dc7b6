/*
 * Defines the JSON reading and writing of the health report and its two entry records. Constant
 * tables list each record's keys with their members, and the macros build the functions declared
 * in the header from them. The optional readers at the end hand over to the codec for optional
 * values, once for text and once for a value tree.
 */
#include "core/records/health_report.h"

namespace core::records {
namespace {

// The order counts for reading as well: a record may come as an array, whose values are matched by
// position, so raw_text must be the sixth value.
constexpr auto kDeadRefTable = record_table<DeadRef>(
    "DeadRef", required_field("src_block_id", &DeadRef::src_block_id), required_field("src_page", &DeadRef::src_page),
    required_field("src_line", &DeadRef::src_line), required_field("target", &DeadRef::target),
    required_field("kind", &DeadRef::kind), required_field("raw_text", &DeadRef::raw_text));

constexpr auto kAmbiguousLinkTable = record_table<AmbiguousLink>(
    "AmbiguousLink", required_field("src_block_id", &AmbiguousLink::src_block_id),
    required_field("src_page", &AmbiguousLink::src_page), required_field("src_line", &AmbiguousLink::src_line),
    required_field("target", &AmbiguousLink::target), required_field("candidates", &AmbiguousLink::candidates),
    required_field("raw_text", &AmbiguousLink::raw_text));

using H = WikiHealthReport;
constexpr auto kWikiHealthReportTable = record_table<H>(
    "WikiHealthReport", required_field("dead_refs", &H::dead_refs), required_field("orphans", &H::orphans),
    required_field("duplicate_anchors", &H::duplicate_anchors), required_field("ambiguous_links", &H::ambiguous_links),
    required_field("unanchored_pages", &H::unanchored_pages), required_field("flagged_blocks", &H::flagged_blocks),
    required_field("rejected_blocks", &H::rejected_blocks));

}  // namespace

LUMARQ_JSON_RECORD_DEFINE(DeadRef, dead_ref, kDeadRefTable)
LUMARQ_JSON_RECORD_DEFINE(AmbiguousLink, ambiguous_link, kAmbiguousLinkTable)
LUMARQ_JSON_RECORD_DEFINE(WikiHealthReport, wiki_health_report, kWikiHealthReportTable)

json::JsonResult<std::optional<WikiHealthReport>> deserialize_optional_wiki_health_report(json::JsonReader& r) {
  // Only null gives none; an empty object counts as a report and fails on its first missing field.
  return json::JsonCodec<std::optional<WikiHealthReport>>::read(r);
}

json::JsonResult<std::optional<WikiHealthReport>> deserialize_optional_wiki_health_report(const json::JsonValue& v) {
  return json::JsonCodec<std::optional<WikiHealthReport>>::from_value(v);
}

}  // namespace core::records
