#pragma once
// Block write requests and their results: WriteBlockOp (one block to write,
// with nested children, properties and provenance), InsertPos (where the block
// goes among its siblings) and WriteBlockResult (what the write did). Workflow
// plans store WriteBlockOp as the payload of "write-block" operations and
// WriteBlockResult as their result, so the field names (JSON keys) and the
// InsertPos texts are persistent formats: do not rename.
//
// Reading departs from the general record rules (record_json.h) here:
//   - WriteBlockOp: `expected_hash` may be left off an array that ends right
//     after `page` (which then fails on `parent`, "invalid length 2");
//     `parent` must be present in the array form (null for absent); every
//     field from `heading_level` on may be left off the end.
//   - InsertPos is an internally tagged enumeration: {"type": "first"},
//     {"type": "last"}, {"type": "after", "id": ...}, {"type": "before",
//     "id": ...}, or the array form ["first"], ["after", id], ...; any other
//     value fails with "invalid type: {}, expected internally tagged enum
//     InsertPos". "first" and "last" ignore every other member.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/block_meta.h"
#include "core/records/enums.h"
#include "core/records/json/json_codec.h"
#include "core/records/record_json.h"

namespace core::records {

struct InsertPos {
  // Texts "first", "last", "after", "before" in this order.
  enum class Kind { First, Last, After, Before };
  Kind kind = Kind::Last;
  std::string id;  // the sibling of After and Before; empty for First and Last

  static InsertPos first() { return {Kind::First, {}}; }
  static InsertPos last() { return {Kind::Last, {}}; }
  static InsertPos after(std::string id) { return {Kind::After, std::move(id)}; }
  static InsertPos before(std::string id) { return {Kind::Before, std::move(id)}; }

  bool operator==(const InsertPos&) const = default;
};

struct WriteBlockOp {
  std::string page;                          // page path under the wiki root
  std::optional<std::string> expected_hash;  // content hash the page must still have
  std::optional<std::string> parent;         // block id of the parent; absent: top level
  InsertPos position;
  BlockKind kind = BlockKind::Paragraph;
  std::string content;
  std::optional<uint8_t> heading_level;
  std::optional<std::string> code_lang;
  std::optional<std::string> media_path;
  std::vector<WriteBlockOp> children;        // written nested under this block, in order
  std::vector<json::StringPair> properties;  // (key, value), in order
  std::optional<BlockMetaUpdate> meta;       // for the blocks this operation itself produces
  bool dry_run = false;

  bool operator==(const WriteBlockOp&) const = default;
};

struct WriteBlockResult {
  std::string block_id;    // the top new block
  std::string diff;        // line diff of the page file; "" when it would not change
  bool committed = false;  // false for a dry run

  bool operator==(const WriteBlockResult&) const = default;
};

// The JSON forms of InsertPos. The text writer puts "type" first; a value
// tree sorts the keys ("id" before "type").
json::JsonValue insert_pos_to_json_value(const InsertPos& pos);
[[nodiscard]] json::JsonResult<InsertPos> deserialize_insert_pos(json::JsonReader& r);
[[nodiscard]] json::JsonResult<InsertPos> deserialize_insert_pos(const json::JsonValue& v);

template <>
struct json::JsonCodec<InsertPos> {
  static void write(json::JsonWriter& w, const InsertPos& v);
  static json::JsonValue to_value(const InsertPos& v);
  static json::JsonResult<InsertPos> read(json::JsonReader& r);
  static json::JsonResult<InsertPos> from_value(const json::JsonValue& v);
};

// serialize_write_block_op, write_block_op_to_json_value,
// deserialize_write_block_op (and the rest of the record set).
LUMARQ_JSON_RECORD(WriteBlockOp, write_block_op)
// serialize_write_block_result, write_block_result_to_json_value (written only).
LUMARQ_JSON_RECORD_WRITER(WriteBlockResult, write_block_result)

}  // namespace core::records
