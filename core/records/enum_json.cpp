/*
 * Reads and writes enumerations as JSON by way of an index into each type's list of texts. Both
 * readers, one for text and one for value trees, reduce their input to a name and look it up with
 * enum_index_from_name; the codec in the header casts the index to the enumeration. The named
 * functions in the second half are thin wrappers that pick the type and forward to that codec, so
 * a change in the accepted forms belongs in the index functions.
 */
#include "core/records/enum_json.h"

namespace core::records {
namespace syn = json::json_syntax;

// Compares byte for byte and returns the first match, so for the texts "a", "b" the name "b" gives
// 1. Callers cast this index straight to the enumeration, which means the texts must stand in the
// order of the enumerator values, counted from 0 without gaps. The error carries no position,
// since the function knows nothing of the source; text readers add it.
json::JsonResult<size_t> enum_index_from_name(std::string_view name, std::span<const std::string_view> texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == name) return i;
  }
  return json::json_fail(json::json_unknown_variant(name, texts));
}

namespace {

// The object form after its "{": name, colon, null, "}".
json::JsonResult<size_t> read_enum_object(json::JsonReader& r, std::span<const std::string_view> texts) {
  auto p = r.peek_ws();
  if (!p) return json::json_fail(r.peek_error(syn::kEofObject));
  if (*p == '}') return json::json_fail(r.peek_error(syn::kExpectedValue));
  if (*p != '"') return json::json_fail(r.peek_error(syn::kKeyMustBeString));
  r.eat();
  auto name = r.parse_string();
  if (!name) return json::json_fail(std::move(name.error()));
  auto index = enum_index_from_name(*name, texts);
  // The name is checked before the colon and the value are read, so an unknown name is the error
  // reported even if the rest of the object is malformed too.
  if (!index) return json::json_fail(r.positioned(std::move(index.error())));
  if (auto colon = r.object_colon(); !colon) return json::json_fail(std::move(colon.error()));
  p = r.peek_ws();
  if (!p) return json::json_fail(r.peek_error(syn::kEofObject));
  // Only the first byte decides here. A word such as "nope" passes this check and fails in
  // parse_ident, which expects the remaining "ull".
  if (*p != 'n') return json::json_fail(r.invalid_type_here("unit"));
  r.eat();
  if (auto null = r.parse_ident("ull"); !null) return json::json_fail(std::move(null.error()));
  p = r.peek_ws();
  if (!p) return json::json_fail(r.error(syn::kEofObject));
  // A comma ends up here as well, so a second member is refused even if it repeats the same name.
  if (*p != '}') return json::json_fail(r.error(syn::kExpectedValue));
  r.eat();
  return index;
}

}  // namespace

// The first byte after white space selects the form. Just one value is consumed; whatever follows
// it in the text is left for the caller to check.
json::JsonResult<size_t> read_enum_index(json::JsonReader& r, std::span<const std::string_view> texts) {
  auto p = r.peek_ws();
  if (!p) return json::json_fail(r.peek_error(syn::kEofValue));
  if (*p == '"') {
    r.eat();
    auto name = r.parse_string();
    if (!name) return json::json_fail(std::move(name.error()));
    auto index = enum_index_from_name(*name, texts);
    if (!index) return json::json_fail(r.positioned(std::move(index.error())));
    return index;
  }
  if (*p != '{') return json::json_fail(r.peek_error(syn::kExpectedValue));
  // enter can fail at the nesting limit, and then leave is not called. Once it has succeeded,
  // leave must run whether or not the object could be read, so the result is held in a variable
  // and returned afterwards.
  if (auto opened = r.enter(); !opened) return json::json_fail(std::move(opened.error()));
  auto index = read_enum_object(r, texts);
  r.leave();
  return index;
}

// The tree counterpart of read_enum_index, with errors that have no position. The size check must
// come before members.begin() is dereferenced, as it also turns away the empty object. As in the
// text reader, the name is judged before the value: an unknown name paired with 7 gives the
// unknown-variant error, not the one about the value type.
json::JsonResult<size_t> enum_index_from_value(const json::JsonValue& v, std::span<const std::string_view> texts) {
  if (v.is_string()) return enum_index_from_name(v.as_string(), texts);
  if (!v.is_object()) return json::json_fail(json::json_invalid_type(json::describe_json_value(v), "string or map"));
  const auto& members = v.as_object();
  if (members.size() != 1) return json::json_fail(json::json_invalid_value("map", "map with a single key"));
  const auto& [name, value] = *members.begin();
  auto index = enum_index_from_name(name, texts);
  if (!index) return index;
  if (!value.is_null()) return json::json_fail(json::json_invalid_type(json::describe_json_value(value), "unit"));
  return index;
}

// The set of wrappers differs by type: Provenance and VerificationStatus have a value converter
// below but no serialize function, and WikiWorkflowKind has neither, only readers.
void serialize_ref_kind(records::json::JsonWriter& w, RefKind v) { write_json(w, v); }
void serialize_page_kind(records::json::JsonWriter& w, PageKind v) { write_json(w, v); }
void serialize_block_kind(records::json::JsonWriter& w, BlockKind v) { write_json(w, v); }
void serialize_wiki_workflow_status(records::json::JsonWriter& w, WikiWorkflowStatus v) { write_json(w, v); }
void serialize_wiki_workflow_step_status(records::json::JsonWriter& w, WikiWorkflowStepStatus v) { write_json(w, v); }

json::JsonValue ref_kind_to_json_value(RefKind v) { return records::json::to_json_value(v); }
json::JsonValue page_kind_to_json_value(PageKind v) { return records::json::to_json_value(v); }
json::JsonValue block_kind_to_json_value(BlockKind v) { return records::json::to_json_value(v); }
json::JsonValue provenance_to_json_value(Provenance v) { return records::json::to_json_value(v); }
json::JsonValue verification_status_to_json_value(VerificationStatus v) { return records::json::to_json_value(v); }
json::JsonValue wiki_workflow_status_to_json_value(WikiWorkflowStatus v) { return records::json::to_json_value(v); }
json::JsonValue wiki_workflow_step_status_to_json_value(WikiWorkflowStepStatus v) {
  return records::json::to_json_value(v);
}

// Each type has two overloads, chosen by the argument. The JsonReader one advances the reader past
// the value, so it can be used in the middle of a larger text; the JsonValue one leaves its input
// unchanged.
json::JsonResult<RefKind> deserialize_ref_kind(json::JsonReader& r) { return json::JsonCodec<RefKind>::read(r); }
json::JsonResult<RefKind> deserialize_ref_kind(const json::JsonValue& v) {
  return json::JsonCodec<RefKind>::from_value(v);
}
json::JsonResult<PageKind> deserialize_page_kind(json::JsonReader& r) { return json::JsonCodec<PageKind>::read(r); }
json::JsonResult<PageKind> deserialize_page_kind(const json::JsonValue& v) {
  return json::JsonCodec<PageKind>::from_value(v);
}
json::JsonResult<BlockKind> deserialize_block_kind(json::JsonReader& r) { return json::JsonCodec<BlockKind>::read(r); }
json::JsonResult<BlockKind> deserialize_block_kind(const json::JsonValue& v) {
  return json::JsonCodec<BlockKind>::from_value(v);
}
json::JsonResult<Provenance> deserialize_provenance(json::JsonReader& r) {
  return json::JsonCodec<Provenance>::read(r);
}
json::JsonResult<Provenance> deserialize_provenance(const json::JsonValue& v) {
  return json::JsonCodec<Provenance>::from_value(v);
}
json::JsonResult<VerificationStatus> deserialize_verification_status(json::JsonReader& r) {
  return json::JsonCodec<VerificationStatus>::read(r);
}
json::JsonResult<VerificationStatus> deserialize_verification_status(const json::JsonValue& v) {
  return json::JsonCodec<VerificationStatus>::from_value(v);
}
json::JsonResult<WikiWorkflowKind> deserialize_wiki_workflow_kind(json::JsonReader& r) {
  return json::JsonCodec<WikiWorkflowKind>::read(r);
}
json::JsonResult<WikiWorkflowKind> deserialize_wiki_workflow_kind(const json::JsonValue& v) {
  return json::JsonCodec<WikiWorkflowKind>::from_value(v);
}
json::JsonResult<WikiWorkflowStatus> deserialize_wiki_workflow_status(json::JsonReader& r) {
  return json::JsonCodec<WikiWorkflowStatus>::read(r);
}
json::JsonResult<WikiWorkflowStatus> deserialize_wiki_workflow_status(const json::JsonValue& v) {
  return json::JsonCodec<WikiWorkflowStatus>::from_value(v);
}
json::JsonResult<WikiWorkflowStepStatus> deserialize_wiki_workflow_step_status(json::JsonReader& r) {
  return json::JsonCodec<WikiWorkflowStepStatus>::read(r);
}
json::JsonResult<WikiWorkflowStepStatus> deserialize_wiki_workflow_step_status(const json::JsonValue& v) {
  return json::JsonCodec<WikiWorkflowStepStatus>::from_value(v);
}

// These take a bare name that has already been extracted, so the object form with null does not
// apply. A caller that reads from text has to add the position to the error itself.
json::JsonResult<RefKind> ref_kind_variant_visitor(std::string_view name) {
  return enum_variant_visitor<RefKind>(name);
}
json::JsonResult<PageKind> page_kind_variant_visitor(std::string_view name) {
  return enum_variant_visitor<PageKind>(name);
}
json::JsonResult<BlockKind> block_kind_variant_visitor(std::string_view name) {
  return enum_variant_visitor<BlockKind>(name);
}
json::JsonResult<Provenance> provenance_variant_visitor(std::string_view name) {
  return enum_variant_visitor<Provenance>(name);
}
json::JsonResult<VerificationStatus> verification_status_variant_visitor(std::string_view name) {
  return enum_variant_visitor<VerificationStatus>(name);
}
json::JsonResult<WikiWorkflowStatus> wiki_workflow_status_variant_visitor(std::string_view name) {
  return enum_variant_visitor<WikiWorkflowStatus>(name);
}
json::JsonResult<WikiWorkflowStepStatus> wiki_workflow_step_status_variant_visitor(std::string_view name) {
  return enum_variant_visitor<WikiWorkflowStepStatus>(name);
}
// Works exactly like the visitors above, despite the different suffix.
json::JsonResult<WikiWorkflowKind> wiki_workflow_kind_variant_seed(std::string_view name) {
  return enum_variant_visitor<WikiWorkflowKind>(name);
}

}  // namespace core::records
