#include "core/records/enum_json.h"

namespace core::records {
namespace syn = json_syntax;

JsonResult<size_t> enum_index_from_name(std::string_view name, std::span<const std::string_view> texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == name) return i;
  }
  return json_fail(json_unknown_variant(name, texts));
}

namespace {

// The object form after its "{": name, colon, null, "}".
JsonResult<size_t> read_enum_object(JsonReader& r, std::span<const std::string_view> texts) {
  auto p = r.peek_ws();
  if (!p) return json_fail(r.peek_error(syn::kEofObject));
  if (*p == '}') return json_fail(r.peek_error(syn::kExpectedValue));
  if (*p != '"') return json_fail(r.peek_error(syn::kKeyMustBeString));
  r.eat();
  auto name = r.parse_string();
  if (!name) return json_fail(std::move(name.error()));
  auto index = enum_index_from_name(*name, texts);
  if (!index) return json_fail(r.positioned(std::move(index.error())));
  if (auto colon = r.object_colon(); !colon) return json_fail(std::move(colon.error()));
  p = r.peek_ws();
  if (!p) return json_fail(r.peek_error(syn::kEofObject));
  if (*p != 'n') return json_fail(r.invalid_type_here("unit"));
  r.eat();
  if (auto null = r.parse_ident("ull"); !null) return json_fail(std::move(null.error()));
  p = r.peek_ws();
  if (!p) return json_fail(r.error(syn::kEofObject));
  if (*p != '}') return json_fail(r.error(syn::kExpectedValue));
  r.eat();
  return index;
}

}  // namespace

JsonResult<size_t> read_enum_index(JsonReader& r, std::span<const std::string_view> texts) {
  auto p = r.peek_ws();
  if (!p) return json_fail(r.peek_error(syn::kEofValue));
  if (*p == '"') {
    r.eat();
    auto name = r.parse_string();
    if (!name) return json_fail(std::move(name.error()));
    auto index = enum_index_from_name(*name, texts);
    if (!index) return json_fail(r.positioned(std::move(index.error())));
    return index;
  }
  if (*p != '{') return json_fail(r.peek_error(syn::kExpectedValue));
  if (auto opened = r.enter(); !opened) return json_fail(std::move(opened.error()));
  auto index = read_enum_object(r, texts);
  r.leave();
  return index;
}

JsonResult<size_t> enum_index_from_value(const JsonValue& v, std::span<const std::string_view> texts) {
  if (v.is_string()) return enum_index_from_name(v.as_string(), texts);
  if (!v.is_object()) return json_fail(json_invalid_type(describe_json_value(v), "string or map"));
  const auto& members = v.as_object();
  if (members.size() != 1) return json_fail(json_invalid_value("map", "map with a single key"));
  const auto& [name, value] = *members.begin();
  auto index = enum_index_from_name(name, texts);
  if (!index) return index;
  if (!value.is_null()) return json_fail(json_invalid_type(describe_json_value(value), "unit"));
  return index;
}

void serialize_ref_kind(JsonWriter& w, RefKind v) { write_json(w, v); }
void serialize_page_kind(JsonWriter& w, PageKind v) { write_json(w, v); }
void serialize_block_kind(JsonWriter& w, BlockKind v) { write_json(w, v); }
void serialize_wiki_workflow_status(JsonWriter& w, WikiWorkflowStatus v) { write_json(w, v); }
void serialize_wiki_workflow_step_status(JsonWriter& w, WikiWorkflowStepStatus v) { write_json(w, v); }

JsonValue ref_kind_to_json_value(RefKind v) { return to_json_value(v); }
JsonValue page_kind_to_json_value(PageKind v) { return to_json_value(v); }
JsonValue block_kind_to_json_value(BlockKind v) { return to_json_value(v); }
JsonValue provenance_to_json_value(Provenance v) { return to_json_value(v); }
JsonValue verification_status_to_json_value(VerificationStatus v) { return to_json_value(v); }
JsonValue wiki_workflow_status_to_json_value(WikiWorkflowStatus v) { return to_json_value(v); }
JsonValue wiki_workflow_step_status_to_json_value(WikiWorkflowStepStatus v) { return to_json_value(v); }

JsonResult<RefKind> deserialize_ref_kind(JsonReader& r) { return JsonCodec<RefKind>::read(r); }
JsonResult<RefKind> deserialize_ref_kind(const JsonValue& v) { return JsonCodec<RefKind>::from_value(v); }
JsonResult<PageKind> deserialize_page_kind(JsonReader& r) { return JsonCodec<PageKind>::read(r); }
JsonResult<PageKind> deserialize_page_kind(const JsonValue& v) { return JsonCodec<PageKind>::from_value(v); }
JsonResult<BlockKind> deserialize_block_kind(JsonReader& r) { return JsonCodec<BlockKind>::read(r); }
JsonResult<BlockKind> deserialize_block_kind(const JsonValue& v) { return JsonCodec<BlockKind>::from_value(v); }
JsonResult<Provenance> deserialize_provenance(JsonReader& r) { return JsonCodec<Provenance>::read(r); }
JsonResult<Provenance> deserialize_provenance(const JsonValue& v) { return JsonCodec<Provenance>::from_value(v); }
JsonResult<VerificationStatus> deserialize_verification_status(JsonReader& r) {
  return JsonCodec<VerificationStatus>::read(r);
}
JsonResult<VerificationStatus> deserialize_verification_status(const JsonValue& v) {
  return JsonCodec<VerificationStatus>::from_value(v);
}
JsonResult<WikiWorkflowKind> deserialize_wiki_workflow_kind(JsonReader& r) {
  return JsonCodec<WikiWorkflowKind>::read(r);
}
JsonResult<WikiWorkflowKind> deserialize_wiki_workflow_kind(const JsonValue& v) {
  return JsonCodec<WikiWorkflowKind>::from_value(v);
}
JsonResult<WikiWorkflowStatus> deserialize_wiki_workflow_status(JsonReader& r) {
  return JsonCodec<WikiWorkflowStatus>::read(r);
}
JsonResult<WikiWorkflowStatus> deserialize_wiki_workflow_status(const JsonValue& v) {
  return JsonCodec<WikiWorkflowStatus>::from_value(v);
}
JsonResult<WikiWorkflowStepStatus> deserialize_wiki_workflow_step_status(JsonReader& r) {
  return JsonCodec<WikiWorkflowStepStatus>::read(r);
}
JsonResult<WikiWorkflowStepStatus> deserialize_wiki_workflow_step_status(const JsonValue& v) {
  return JsonCodec<WikiWorkflowStepStatus>::from_value(v);
}

JsonResult<RefKind> ref_kind_variant_visitor(std::string_view name) { return enum_variant_visitor<RefKind>(name); }
JsonResult<PageKind> page_kind_variant_visitor(std::string_view name) { return enum_variant_visitor<PageKind>(name); }
JsonResult<BlockKind> block_kind_variant_visitor(std::string_view name) {
  return enum_variant_visitor<BlockKind>(name);
}
JsonResult<Provenance> provenance_variant_visitor(std::string_view name) {
  return enum_variant_visitor<Provenance>(name);
}
JsonResult<VerificationStatus> verification_status_variant_visitor(std::string_view name) {
  return enum_variant_visitor<VerificationStatus>(name);
}
JsonResult<WikiWorkflowStatus> wiki_workflow_status_variant_visitor(std::string_view name) {
  return enum_variant_visitor<WikiWorkflowStatus>(name);
}
JsonResult<WikiWorkflowStepStatus> wiki_workflow_step_status_variant_visitor(std::string_view name) {
  return enum_variant_visitor<WikiWorkflowStepStatus>(name);
}
JsonResult<WikiWorkflowKind> wiki_workflow_kind_variant_seed(std::string_view name) {
  return enum_variant_visitor<WikiWorkflowKind>(name);
}

}  // namespace core::records
