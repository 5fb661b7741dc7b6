/*
 * Maps block provenance and its partial update to and from JSON through two tables, and reads
 * stored provenance from a database row. JSON input refuses an unknown verification name, while
 * the row path replaces unknown text with a default, so an odd stored value doesn't make the row
 * unreadable. Both optional readers share the codec for an optional BlockMeta.
 */
#include "core/records/block_meta.h"

#include "core/records/row_reader.h"

namespace core::records {
namespace {

// Row order is also the slot order of the array form, where all eleven must be present; an object
// may leave out the optional ones.
constexpr auto kBlockMetaTable = record_table<BlockMeta>(
    "BlockMeta", required_field("block_id", &BlockMeta::block_id), required_field("source", &BlockMeta::source),
    optional_field("source_doc", &BlockMeta::source_doc), optional_field("source_locator", &BlockMeta::source_locator),
    optional_field("model_id", &BlockMeta::model_id), optional_field("confidence", &BlockMeta::confidence),
    required_field("verification", &BlockMeta::verification),
    optional_field("agent_session_id", &BlockMeta::agent_session_id),
    optional_field("reviewed_by", &BlockMeta::reviewed_by), optional_field("reviewed_at", &BlockMeta::reviewed_at),
    required_field("created_at", &BlockMeta::created_at));

using U = BlockMetaUpdate;
// The last two are defaulted rather than optional, so a nine-element array ending at reviewed_at
// is accepted. clear_review_note is a plain bool, so null is refused for it.
constexpr auto kBlockMetaUpdateTable = record_table<U>(
    "BlockMetaUpdate", optional_field("source", &U::source), optional_field("source_doc", &U::source_doc),
    optional_field("source_locator", &U::source_locator), optional_field("model_id", &U::model_id),
    optional_field("confidence", &U::confidence), optional_field("verification", &U::verification),
    optional_field("agent_session_id", &U::agent_session_id), optional_field("reviewed_by", &U::reviewed_by),
    optional_field("reviewed_at", &U::reviewed_at), defaulted_field("review_note", &U::review_note),
    defaulted_field("clear_review_note", &U::clear_review_note));

}  // namespace

LUMARQ_JSON_RECORD_DEFINE(BlockMeta, block_meta, kBlockMetaTable)
LUMARQ_JSON_RECORD_DEFINE(BlockMetaUpdate, block_meta_update, kBlockMetaUpdateTable)

json::JsonResult<std::optional<BlockMeta>> deserialize_optional_block_meta(json::JsonReader& r) {
  // An empty object isn't taken as none: it is read as a BlockMeta and fails on the missing
  // block_id.
  return json::JsonCodec<std::optional<BlockMeta>>::read(r);
}

json::JsonResult<std::optional<BlockMeta>> deserialize_optional_block_meta(const json::JsonValue& v) {
  return json::JsonCodec<std::optional<BlockMeta>>::from_value(v);
}

base::WikiResult<BlockMeta> block_meta_from_row(const sqlite::Statement& row) {
  BlockMeta meta;
  std::string source;
  std::string verification;
  RowReader reader(row);
  reader.text("source", source)
      .text("verification", verification)
      .text("block_id", meta.block_id)
      .optional_text("source_doc", meta.source_doc)
      .optional_text("source_locator", meta.source_locator)
      .optional_text("model_id", meta.model_id)
      .optional_f32("confidence", meta.confidence)
      .optional_text("agent_session_id", meta.agent_session_id)
      .optional_text("reviewed_by", meta.reviewed_by)
      .optional_integer("reviewed_at", meta.reviewed_at)
      .integer("created_at", meta.created_at);
  if (reader.error()) return base::fail(*reader.error());
  // The text user_created has no branch of its own and reaches the last one together with unknown
  // and empty texts. NULL doesn't get here: it fails the read above.
  meta.source = source == "direct_extract"  ? Provenance::DirectExtract
                : source == "llm_generated" ? Provenance::LlmGenerated
                                            : Provenance::UserCreated;
  meta.verification = verification_status_from_str(verification).value_or(VerificationStatus::Unreviewed);
  return meta;
}

}  // namespace core::records
