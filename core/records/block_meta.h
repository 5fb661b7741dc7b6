#pragma once
// Block provenance: BlockMeta (one row of `block_meta`) and BlockMetaUpdate
// (a partial update of it, with a review note). Field names are the JSON keys
// and the column names: do not rename.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/wiki_error.h"
#include "core/records/enums.h"
#include "core/records/record_json.h"
#include "core/sqlite/sqlite_db.h"

namespace core::records {

struct BlockMeta {
  std::string block_id;
  Provenance source = Provenance::UserCreated;
  std::optional<std::string> source_doc;
  std::optional<std::string> source_locator;
  std::optional<std::string> model_id;
  std::optional<float> confidence;
  VerificationStatus verification = VerificationStatus::Unreviewed;
  std::optional<std::string> agent_session_id;
  std::optional<std::string> reviewed_by;
  std::optional<int64_t> reviewed_at;  // Unix seconds
  int64_t created_at = 0;              // Unix seconds

  bool operator==(const BlockMeta&) const = default;
};

// A present field sets the stored value, an absent one leaves it; the review
// note lives in the block's property `review_note`.
struct BlockMetaUpdate {
  std::optional<Provenance> source;
  std::optional<std::string> source_doc;
  std::optional<std::string> source_locator;
  std::optional<std::string> model_id;
  std::optional<float> confidence;
  std::optional<VerificationStatus> verification;
  std::optional<std::string> agent_session_id;
  std::optional<std::string> reviewed_by;
  std::optional<int64_t> reviewed_at;
  std::optional<std::string> review_note;
  bool clear_review_note = false;

  bool operator==(const BlockMetaUpdate&) const = default;
};

// serialize_block_meta, block_meta_to_json_value, deserialize_block_meta,
// block_meta_from_json_object, block_meta_from_json_array,
// block_meta_field_visitor, block_meta_list_from_json_array.
LUMARQ_JSON_RECORD(BlockMeta, block_meta)
// block_meta_update_to_json_value, deserialize_block_meta_update,
// block_meta_update_field_visitor (and the rest of the set).
LUMARQ_JSON_RECORD(BlockMetaUpdate, block_meta_update)

// Where a BlockMeta may be absent: null (in text, the literal null after any
// blanks) gives none, anything else reads as deserialize_block_meta.
[[nodiscard]] json::JsonResult<std::optional<BlockMeta>> deserialize_optional_block_meta(json::JsonReader& r);
[[nodiscard]] json::JsonResult<std::optional<BlockMeta>> deserialize_optional_block_meta(const json::JsonValue& v);

// Reads a row of "SELECT * FROM block_meta ...", columns by name. Fails with
// the row's Sql error for the first column that cannot be read. A source text
// other than "direct_extract" and "llm_generated" reads as user_created, an
// unknown verification text as unreviewed; confidence takes INTEGER or REAL,
// narrowed to 32 bits.
[[nodiscard]] base::WikiResult<BlockMeta> block_meta_from_row(const sqlite::Statement& row);

}  // namespace core::records
