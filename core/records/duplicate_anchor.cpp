#include "core/records/duplicate_anchor.h"

namespace core::records {
namespace {

constexpr auto kAnchorLocationTable = record_table<AnchorLocation>(
    "AnchorLocation", required_field("page", &AnchorLocation::page), required_field("line", &AnchorLocation::line));

constexpr auto kDuplicateAnchorTable =
    record_table<DuplicateAnchor>("DuplicateAnchor", required_field("id", &DuplicateAnchor::id),
                                  required_field("locations", &DuplicateAnchor::locations));

}  // namespace

LUMARQ_JSON_RECORD_DEFINE(AnchorLocation, anchor_location, kAnchorLocationTable)
LUMARQ_JSON_RECORD_DEFINE(DuplicateAnchor, duplicate_anchor, kDuplicateAnchorTable)

}  // namespace core::records
