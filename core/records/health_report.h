#pragma once
// WikiHealthReport: one snapshot of what needs attention in the wiki, built
// whole by the health report query. Stored only inside a workflow report
// (report_json, compact) and read back from there; every field of the three
// records is required on reading. Field names are JSON keys: do not rename.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/block.h"
#include "core/records/duplicate_anchor.h"
#include "core/records/enums.h"
#include "core/records/page.h"
#include "core/records/record_json.h"

namespace core::records {

// A reference of the index that did not resolve.
struct DeadRef {
  std::string src_block_id;
  std::string src_page;
  uint32_t src_line = 0;  // the source line of the holding block
  std::string target;     // as stored in the index
  RefKind kind = RefKind::BlockRef;
  std::string raw_text;  // as written in the page

  bool operator==(const DeadRef&) const = default;
};

// A page link whose target matches several pages.
struct AmbiguousLink {
  std::string src_block_id;
  std::string src_page;
  uint32_t src_line = 0;
  std::string target;
  std::vector<std::string> candidates;  // matching page ids; not checked for count
  std::string raw_text;

  bool operator==(const AmbiguousLink&) const = default;
};

// Each list keeps the order and entries that the query produced.
struct WikiHealthReport {
  std::vector<DeadRef> dead_refs;
  std::vector<Block> orphans;
  std::vector<DuplicateAnchor> duplicate_anchors;
  std::vector<AmbiguousLink> ambiguous_links;
  std::vector<Page> unanchored_pages;
  std::vector<Block> flagged_blocks;
  std::vector<Block> rejected_blocks;

  bool operator==(const WikiHealthReport&) const = default;
};

// serialize_dead_ref, dead_ref_to_json_value, deserialize_dead_ref,
// dead_ref_from_json_object, dead_ref_from_json_array, dead_ref_field_visitor,
// dead_ref_list_from_json_array.
LUMARQ_JSON_RECORD(DeadRef, dead_ref)
// The same set for ambiguous_link.
LUMARQ_JSON_RECORD(AmbiguousLink, ambiguous_link)
// The same set for wiki_health_report.
LUMARQ_JSON_RECORD(WikiHealthReport, wiki_health_report)

// Where a report may be absent (a workflow report's health_after): null (in
// text, the literal null after any blanks) gives none, anything else reads as
// deserialize_wiki_health_report.
[[nodiscard]] json::JsonResult<std::optional<WikiHealthReport>> deserialize_optional_wiki_health_report(
    json::JsonReader& r);
[[nodiscard]] json::JsonResult<std::optional<WikiHealthReport>> deserialize_optional_wiki_health_report(
    const json::JsonValue& v);

}  // namespace core::records
