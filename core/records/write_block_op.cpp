/*
 * Converts an InsertPos to and from JSON by hand, and describes the two block records as field
 * tables from which macros define their JSON functions. An insert position can arrive as text or
 * as a value tree, in object or array form. Every route checks the tag through one helper; the
 * object forms then share one rule for the id, while the array form counts its elements itself.
 * Failures found on a value carry no place, so the text route adds one where it decodes from a
 * value.
 */
#include "core/records/write_block_op.h"

#include <array>
#include <string_view>
#include <utility>

namespace core::records {
namespace {

namespace syn = json::json_syntax;

// The variant texts in declaration order of InsertPos::Kind: do not rename.
constexpr std::array<std::string_view, 4> kInsertPosTexts = {"first", "last", "after", "before"};
constexpr std::string_view kInsertPosExpected = "internally tagged enum InsertPos";
constexpr std::string_view kTagExpected = "variant identifier";

bool takes_id(InsertPos::Kind kind) { return kind == InsertPos::Kind::After || kind == InsertPos::Kind::Before; }

// Meant for the two kinds that carry an id: every kind other than After gets the Before text, so
// callers must rule out First and Last beforehand.
std::string_view variant_struct_text(InsertPos::Kind kind) {
  return kind == InsertPos::Kind::After ? "struct variant InsertPos::After with 1 element"
                                        : "struct variant InsertPos::Before with 1 element";
}

// The index of the matching text is cast straight to Kind, which holds only while table and enum
// share one order: "after" is at index 2 and Kind::After has the value 2. A tag that is not a
// string fails before the lookup.
json::JsonResult<InsertPos::Kind> kind_from_tag(const json::JsonValue& tag) {
  if (!tag.is_string()) return json::json_fail(json::json_invalid_type(json::describe_json_value(tag), kTagExpected));
  return enum_index_from_name(tag.as_string(), kInsertPosTexts).map([](size_t i) {
    return static_cast<InsertPos::Kind>(i);
  });
}

// The variant's fields from the members beside the tag: "id" for after and
// before (every id member seen, in order), nothing for first and last.
json::JsonResult<InsertPos> settle_members(InsertPos::Kind kind, const std::vector<const json::JsonValue*>& ids) {
  InsertPos pos{kind, {}};
  // Returning before the id checks is what lets first and last accept a stray, mistyped or
  // repeated id.
  if (!takes_id(kind)) return pos;
  if (ids.empty()) return json::json_fail(json::json_missing_field("id"));
  // Only the text reader can pass more than one entry.
  if (ids.size() > 1) return json::json_fail(json::json_duplicate_field("id"));
  auto id = json::JsonCodec<std::string>::from_value(*ids.front());
  if (!id) return json::json_fail(std::move(id.error()));
  pos.id = std::move(*id);
  return pos;
}

// The array form: the tag, then the variant's fields in order.
json::JsonResult<InsertPos> insert_pos_from_array(const json::JsonValue::Array& items) {
  if (items.empty()) return json::json_fail(json::json_missing_field("type"));
  auto kind = kind_from_tag(items.front());
  if (!kind) return json::json_fail(std::move(kind.error()));
  // Lengths in the messages leave out the tag, so ["first","b-x"] reports length 1 and ["after"]
  // length 0.
  const size_t fields = items.size() - 1;
  if (!takes_id(*kind)) {
    if (fields > 0) return json::json_fail(json::json_invalid_length(fields, "0 elements in sequence"));
    return InsertPos{*kind, {}};
  }
  if (fields == 0) return json::json_fail(json::json_invalid_length(0, variant_struct_text(*kind)));
  // The id is decoded before surplus elements are counted, so ["after",5,"x"] fails on the type of
  // 5 and not on the length.
  auto id = json::JsonCodec<std::string>::from_value(items[1]);
  if (!id) return json::json_fail(std::move(id.error()));
  if (fields > 1) return json::json_fail(json::json_invalid_length(fields, "1 element in sequence"));
  return InsertPos{*kind, std::move(*id)};
}

// The object form from text, member by member: a second "type" fails at
// once, the tag is checked when it is read, "id" members are kept for the
// variant and every other member is skipped.
json::JsonResult<InsertPos> read_insert_pos_object(json::JsonReader& r) {
  return r.read_object<InsertPos>([&]() -> json::JsonResult<InsertPos> {
    std::optional<InsertPos::Kind> kind;
    // An id may come before the tag that decides whether it matters, so its values are kept
    // undecoded until the object ends.
    std::vector<json::JsonValue> id_values;
    bool first = true;
    while (true) {
      auto key = r.next_key(first);
      if (!key) return json::json_fail(std::move(key.error()));
      if (!*key) break;
      // Checked before the colon is consumed, so the repeated key fails whatever its value is.
      if (**key == "type" && kind) return json::json_fail(json::json_duplicate_field("type"));
      if (auto colon = r.object_colon(); !colon) return json::json_fail(std::move(colon.error()));
      if (**key == "type") {
        auto tag = r.read_value();
        if (!tag) return json::json_fail(std::move(tag.error()));
        auto read = kind_from_tag(*tag);
        // The tag was checked as a detached value, so the reader has to supply the place while it
        // still stands just behind it.
        if (!read) return json::json_fail(r.positioned(std::move(read.error())));
        kind = *read;
      } else if (**key == "id") {
        auto value = r.read_value();
        if (!value) return json::json_fail(std::move(value.error()));
        id_values.push_back(std::move(*value));
      } else if (auto skipped = r.skip_value(); !skipped) {
        return json::json_fail(std::move(skipped.error()));
      }
    }
    if (!kind) return json::json_fail(json::json_missing_field("type"));
    // Pointers are taken only once id_values has stopped growing; a later push_back could
    // reallocate and leave them dangling.
    std::vector<const json::JsonValue*> ids;
    for (const auto& value : id_values) ids.push_back(&value);
    return settle_members(*kind, ids);
  });
}

}  // namespace

void json::JsonCodec<InsertPos>::write(json::JsonWriter& w, const InsertPos& v) {
  w.begin_object();
  w.key("type");
  w.string(kInsertPosTexts[static_cast<size_t>(v.kind)]);
  // The kind alone decides: an empty id is still written for After and Before, and an id left on
  // First or Last is dropped.
  if (takes_id(v.kind)) {
    w.key("id");
    w.string(v.id);
  }
  w.end_object();
}

json::JsonValue json::JsonCodec<InsertPos>::to_value(const InsertPos& v) {
  json::JsonValue out = json::JsonValue::object();
  out.set("type", json::JsonValue(std::string(kInsertPosTexts[static_cast<size_t>(v.kind)])));
  if (takes_id(v.kind)) out.set("id", json::JsonValue(v.id));
  return out;
}

json::JsonResult<InsertPos> json::JsonCodec<InsertPos>::read(json::JsonReader& r) {
  auto p = r.peek_ws();
  if (!p) return json::json_fail(r.peek_error(syn::kEofValue));
  // Objects are read member by member so that repeated keys are noticed; arrays have no keys and
  // can be loaded as a whole value first.
  if (*p == '{') return read_insert_pos_object(r);
  if (*p != '[') return json::json_fail(r.invalid_type_here(kInsertPosExpected));
  auto value = r.read_value();
  if (!value) return json::json_fail(std::move(value.error()));
  auto pos = insert_pos_from_array(value->as_array());
  if (!pos) return json::json_fail(r.positioned(std::move(pos.error())));
  return pos;
}

json::JsonResult<InsertPos> json::JsonCodec<InsertPos>::from_value(const json::JsonValue& v) {
  if (v.is_array()) return insert_pos_from_array(v.as_array());
  if (!v.is_object()) return json::json_fail(json::json_invalid_type(json::describe_json_value(v), kInsertPosExpected));
  const json::JsonValue* tag = v.find("type");
  if (!tag) return json::json_fail(json::json_missing_field("type"));
  auto kind = kind_from_tag(*tag);
  if (!kind) return json::json_fail(std::move(kind.error()));
  // Holds at most one entry, because find yields a single member; the duplicate failure cannot
  // arise on this route.
  std::vector<const json::JsonValue*> ids;
  if (const json::JsonValue* id = v.find("id")) ids.push_back(id);
  return settle_members(*kind, ids);
}

json::JsonValue insert_pos_to_json_value(const InsertPos& pos) { return json::JsonCodec<InsertPos>::to_value(pos); }

json::JsonResult<InsertPos> deserialize_insert_pos(json::JsonReader& r) { return json::JsonCodec<InsertPos>::read(r); }

json::JsonResult<InsertPos> deserialize_insert_pos(const json::JsonValue& v) {
  return json::JsonCodec<InsertPos>::from_value(v);
}

namespace {

using Op = WriteBlockOp;
// The order of entries is the element order of the array form and the member order of written
// text: page is element 0, kind element 4. Moving an entry changes both. A default covers a member
// that is left out, not a null: "dry_run":null fails, while "meta":null reads as absent because
// the member is optional.
constexpr auto kWriteBlockOpTable = record_table<Op>(
    "WriteBlockOp", required_field("page", &Op::page), defaulted_field("expected_hash", &Op::expected_hash),
    optional_field("parent", &Op::parent), required_field("position", &Op::position), required_field("kind", &Op::kind),
    required_field("content", &Op::content), defaulted_field("heading_level", &Op::heading_level),
    defaulted_field("code_lang", &Op::code_lang), defaulted_field("media_path", &Op::media_path),
    defaulted_field("children", &Op::children), defaulted_field("properties", &Op::properties),
    defaulted_field("meta", &Op::meta), defaulted_field("dry_run", &Op::dry_run));

using Result = WriteBlockResult;
// Written text follows this order too: block_id, diff, committed.
constexpr auto kWriteBlockResultTable =
    record_table<Result>("WriteBlockResult", required_field("block_id", &Result::block_id),
                         required_field("diff", &Result::diff), required_field("committed", &Result::committed));

}  // namespace

LUMARQ_JSON_RECORD_DEFINE(WriteBlockOp, write_block_op, kWriteBlockOpTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(WriteBlockResult, write_block_result, kWriteBlockResultTable)

}  // namespace core::records
