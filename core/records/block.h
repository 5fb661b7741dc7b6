#pragma once
// Block: one block of a page. The thirteen scalar fields are one row of the
// `blocks` table; children, properties, refs and meta come from elsewhere
// (the row reader leaves them empty). Field names are the JSON keys and the
// column names: do not rename.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/records/block_meta.h"
#include "core/records/enums.h"
#include "core/records/record_json.h"
#include "core/records/ref.h"
#include "core/sqlite/sqlite_db.h"

namespace core::records {

struct Block {
  std::string id;
  std::string page_id;
  std::optional<std::string> parent_id;
  uint32_t position = 0;  // among the blocks with the same parent, from 0
  uint32_t depth = 0;
  BlockKind kind = BlockKind::Paragraph;
  std::optional<uint8_t> heading_level;   // headings only
  std::optional<std::string> code_lang;   // code blocks only
  std::optional<std::string> media_path;  // image blocks only
  std::string content;
  uint32_t src_line = 0;   // 1-based line in the page file
  int64_t created_at = 0;  // Unix seconds
  int64_t updated_at = 0;
  std::vector<Block> children;
  std::vector<records::json::StringPair> properties;  // (key, value) in stored order
  std::vector<Ref> refs;
  std::optional<BlockMeta> meta;

  bool operator==(const Block&) const = default;
};

// serialize_block, block_to_json_value, deserialize_block,
// block_from_json_object, block_from_json_array, block_field_visitor,
// block_list_from_json_array.
LUMARQ_JSON_RECORD(Block, block)

// Reads the block columns of a row ("SELECT *" from blocks, or "b.*" in a
// join), by name; further columns are ignored. Fails with the row's Sql error
// for the first column that cannot be read. An unknown kind text reads as
// paragraph; position, depth and src_line keep the low 32 bits and
// heading_level the low 8 bits.
[[nodiscard]] base::WikiResult<Block> block_from_row(const sqlite::Statement& row);

}  // namespace core::records
