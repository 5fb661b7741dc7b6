#pragma once
// Duplicate block anchors found by the health report's scan of the page
// files: one DuplicateAnchor per anchor id met at two or more places, one
// AnchorLocation per place; and DuplicateAnchorFix, the outcome of the fix of
// one of them. Stored inside workflow reports (report_json) and as the result
// of "fix-duplicate-anchor" operations: field names are JSON keys, do not
// rename.

#include <cstdint>
#include <string>
#include <vector>

#include "core/records/record_json.h"

namespace core::records {

struct AnchorLocation {
  std::string page;   // page id of the file that holds the anchor
  uint32_t line = 0;  // 1-based line of the anchor

  bool operator==(const AnchorLocation&) const = default;
};

struct DuplicateAnchor {
  std::string id;                         // the anchor id without the caret ("b-...")
  std::vector<AnchorLocation> locations;  // in scan order; the reader accepts any number

  bool operator==(const DuplicateAnchor&) const = default;
};

// serialize_anchor_location, anchor_location_to_json_value,
// deserialize_anchor_location, anchor_location_from_json_object,
// anchor_location_from_json_array, anchor_location_field_visitor,
// anchor_location_list_from_json_array. Both keys are required.
LUMARQ_JSON_RECORD(AnchorLocation, anchor_location)
// The same set for duplicate_anchor; both keys are required.
LUMARQ_JSON_RECORD(DuplicateAnchor, duplicate_anchor)

struct DuplicateAnchorFix {
  std::string anchor;                // as passed in
  uint64_t changed = 0;              // places given a new id
  std::vector<std::string> new_ids;  // one per changed place, in scan order
  std::vector<std::string> pages;    // changed page ids, each once, ascending byte order

  bool operator==(const DuplicateAnchorFix&) const = default;
};

// serialize_duplicate_anchor_fix, duplicate_anchor_fix_to_json_value.
LUMARQ_JSON_RECORD_WRITER(DuplicateAnchorFix, duplicate_anchor_fix)

}  // namespace core::records
