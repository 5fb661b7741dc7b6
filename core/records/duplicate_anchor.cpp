/*
 * Binds the fields of the three duplicate-anchor records to their JSON keys and generates the JSON
 * functions from these tables. The two records that describe a finding can be written and read
 * back, while the fix outcome is only written.
 */
#include "core/records/duplicate_anchor.h"

namespace core::records {
namespace {

// The order here is also the order of the array form and of the field indexes: page is 0, line is
// 1.
constexpr auto kAnchorLocationTable = record_table<AnchorLocation>(
    "AnchorLocation", required_field("page", &AnchorLocation::page), required_field("line", &AnchorLocation::line));

constexpr auto kDuplicateAnchorTable =
    record_table<DuplicateAnchor>("DuplicateAnchor", required_field("id", &DuplicateAnchor::id),
                                  required_field("locations", &DuplicateAnchor::locations));

using Fix = DuplicateAnchorFix;
constexpr auto kFixTable = record_table<Fix>(
    "DuplicateAnchorFix", required_field("anchor", &Fix::anchor), required_field("changed", &Fix::changed),
    required_field("new_ids", &Fix::new_ids), required_field("pages", &Fix::pages));

}  // namespace

LUMARQ_JSON_RECORD_DEFINE(AnchorLocation, anchor_location, kAnchorLocationTable)
LUMARQ_JSON_RECORD_DEFINE(DuplicateAnchor, duplicate_anchor, kDuplicateAnchorTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(DuplicateAnchorFix, duplicate_anchor_fix, kFixTable)

}  // namespace core::records
