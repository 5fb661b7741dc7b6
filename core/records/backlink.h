#pragma once
// Backlink: one reference that points at a page or block, with the block
// that holds it. Written only (the backlinks command prints a JSON array of
// them); field names are JSON keys.

#include <string>

#include "core/records/block.h"
#include "core/records/enums.h"
#include "core/records/record_json.h"

namespace core::records {

struct Backlink {
  Block src_block;  // the holding block, as read from its row
  std::string page_title;
  RefKind kind = RefKind::BlockRef;
  std::string raw_text;
};

// serialize_backlink, backlink_to_json_value. A list is written with
// write_json(w, std::vector<Backlink>).
LUMARQ_JSON_RECORD_WRITER(Backlink, backlink)

}  // namespace core::records
