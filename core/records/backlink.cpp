/*
 * Writes a backlink as a JSON object whose src_block key holds the complete nested block, with
 * keys in the table's order.
 */
#include "core/records/backlink.h"

namespace core::records {
namespace {

constexpr auto kBacklinkTable = record_table<Backlink>(
    "Backlink", required_field("src_block", &Backlink::src_block), required_field("page_title", &Backlink::page_title),
    required_field("kind", &Backlink::kind), required_field("raw_text", &Backlink::raw_text));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(Backlink, backlink, kBacklinkTable)

}  // namespace core::records
