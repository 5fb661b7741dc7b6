/*
 * Maps a Block to and from JSON through one table, and builds a Block from a database row by
 * column name. The two paths treat numbers differently: JSON input outside a field's range is an
 * error, while a row value is cut to the field's width.
 */
#include "core/records/block.h"

#include "core/records/row_reader.h"

namespace core::records {
namespace {

// Table order is both the key order in text and the slot order in array form. The defaulted fields
// sit last, so an array may end after updated_at; null is still refused for children, properties
// and refs.
constexpr auto kBlockTable = record_table<Block>(
    "Block", required_field("id", &Block::id), required_field("page_id", &Block::page_id),
    optional_field("parent_id", &Block::parent_id), required_field("position", &Block::position),
    required_field("depth", &Block::depth), required_field("kind", &Block::kind),
    optional_field("heading_level", &Block::heading_level), optional_field("code_lang", &Block::code_lang),
    optional_field("media_path", &Block::media_path), required_field("content", &Block::content),
    required_field("src_line", &Block::src_line), required_field("created_at", &Block::created_at),
    required_field("updated_at", &Block::updated_at), defaulted_field("children", &Block::children),
    defaulted_field("properties", &Block::properties), defaulted_field("refs", &Block::refs),
    defaulted_field("meta", &Block::meta));

}  // namespace

LUMARQ_JSON_RECORD_DEFINE(Block, block, kBlockTable)

base::WikiResult<Block> block_from_row(const sqlite::Statement& row) {
  Block block;
  std::string kind;
  int64_t position = 0;
  int64_t depth = 0;
  std::optional<int64_t> heading_level;
  int64_t src_line = 0;
  // The reads are chained and the error is checked once after them, so the locals must not be used
  // before that check.
  RowReader reader(row);
  reader.text("kind", kind)
      .text("id", block.id)
      .text("page_id", block.page_id)
      .optional_text("parent_id", block.parent_id)
      .integer("position", position)
      .integer("depth", depth)
      .optional_integer("heading_level", heading_level)
      .optional_text("code_lang", block.code_lang)
      .optional_text("media_path", block.media_path)
      .text("content", block.content)
      .integer("src_line", src_line)
      .integer("created_at", block.created_at)
      .integer("updated_at", block.updated_at);
  if (reader.error()) return base::fail(*reader.error());
  block.kind = block_kind_from_str(kind).value_or(BlockKind::Paragraph);
  // Casts wrap instead of failing: -1 becomes 4294967295 and 4294967296 becomes 0.
  block.position = static_cast<uint32_t>(position);
  block.depth = static_cast<uint32_t>(depth);
  if (heading_level) block.heading_level = static_cast<uint8_t>(*heading_level);
  block.src_line = static_cast<uint32_t>(src_line);
  return block;
}

}  // namespace core::records
