#pragma once
// Ref: one reference written in a block's text, one row of the `refs` table
// without its `id`. Field names are the JSON keys and the column names: do
// not rename.

#include <cstdint>
#include <string>

#include "core/base/wiki_error.h"
#include "core/records/enums.h"
#include "core/records/record_json.h"
#include "core/sqlite/sqlite_db.h"

namespace core::records {

struct Ref {
  std::string src_block;  // id of the block whose text holds the reference
  std::string target;     // normalised target: block id, tag name or link target
  RefKind kind = RefKind::BlockRef;
  std::string raw_text;     // as written in the block's text
  uint32_t src_offset = 0;  // byte position in the block's text
  bool resolved = false;

  bool operator==(const Ref&) const = default;
};

// serialize_ref, ref_to_json_value, deserialize_ref, ref_from_json_object,
// ref_from_json_array, ref_field_visitor, ref_list_from_json_array.
LUMARQ_JSON_RECORD(Ref, ref)

// Reads a row of "SELECT * FROM refs ...", columns by name. Fails with the
// row's Sql error for the first column that cannot be read; an unknown kind
// text reads as block_ref; src_offset keeps the low 32 bits.
[[nodiscard]] base::WikiResult<Ref> ref_from_row(const sqlite::Statement& row);

}  // namespace core::records
