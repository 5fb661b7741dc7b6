#pragma once
// JSON forms of the enumerations. A variant is written as its text in a JSON
// string, in every rendering. It is read from a string holding the text
// exactly, or from an object whose one key is the text and whose value is
// null. Unknown names fail with "unknown variant `{}`, expected {}".
//
// From a value tree: an object with no member or more than one fails with
// "invalid value: map, expected map with a single key", a member value other
// than null with "invalid type: {}, expected unit", any other value with
// "invalid type: {}, expected string or map".
// From text: see read_enum_index.

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/records/enums.h"
#include "core/records/json_codec.h"

namespace core::records {

template <typename E>
concept JsonEnum = std::is_enum_v<E> && requires {
  EnumTexts<E>::kTexts;
};

// The variant index whose text equals the name, or the unknown-variant error.
[[nodiscard]] JsonResult<size_t> enum_index_from_name(std::string_view name, std::span<const std::string_view> texts);
// Reads a variant from text: a string, or "{" name ":" null "}" (counts toward
// the nesting limit). Messages: "key must be a string" for a non-string key,
// "expected value" for "{}" and for anything after the null but "}", "expected
// `:`", "invalid type: {}, expected unit" for a value other than null, "EOF
// while parsing an object" for the end of text inside the object, "expected
// value" for any other token.
[[nodiscard]] JsonResult<size_t> read_enum_index(JsonReader& r, std::span<const std::string_view> texts);
[[nodiscard]] JsonResult<size_t> enum_index_from_value(const JsonValue& v, std::span<const std::string_view> texts);

template <JsonEnum E>
struct JsonCodec<E> {
  static void write(JsonWriter& w, E v) { w.string(to_text(v)); }
  static JsonValue to_value(E v) { return JsonValue(std::string(to_text(v))); }
  static JsonResult<E> read(JsonReader& r) {
    return read_enum_index(r, EnumTexts<E>::kTexts).map([](size_t i) { return static_cast<E>(i); });
  }
  static JsonResult<E> from_value(const JsonValue& v) {
    return enum_index_from_value(v, EnumTexts<E>::kTexts).map([](size_t i) { return static_cast<E>(i); });
  }
};

// Matches a variant name exactly; the unknown-variant error otherwise.
template <JsonEnum E>
[[nodiscard]] JsonResult<E> enum_variant_visitor(std::string_view name) {
  return enum_index_from_name(name, EnumTexts<E>::kTexts).map([](size_t i) { return static_cast<E>(i); });
}

// Writers.
void serialize_ref_kind(JsonWriter& w, RefKind v);
void serialize_page_kind(JsonWriter& w, PageKind v);
void serialize_block_kind(JsonWriter& w, BlockKind v);
void serialize_wiki_workflow_status(JsonWriter& w, WikiWorkflowStatus v);
void serialize_wiki_workflow_step_status(JsonWriter& w, WikiWorkflowStepStatus v);

// Value converters.
JsonValue ref_kind_to_json_value(RefKind v);
JsonValue page_kind_to_json_value(PageKind v);
JsonValue block_kind_to_json_value(BlockKind v);
JsonValue provenance_to_json_value(Provenance v);
JsonValue verification_status_to_json_value(VerificationStatus v);
JsonValue wiki_workflow_status_to_json_value(WikiWorkflowStatus v);
JsonValue wiki_workflow_step_status_to_json_value(WikiWorkflowStepStatus v);

// Readers, from text and from a value tree.
[[nodiscard]] JsonResult<RefKind> deserialize_ref_kind(JsonReader& r);
[[nodiscard]] JsonResult<RefKind> deserialize_ref_kind(const JsonValue& v);
[[nodiscard]] JsonResult<PageKind> deserialize_page_kind(JsonReader& r);
[[nodiscard]] JsonResult<PageKind> deserialize_page_kind(const JsonValue& v);
[[nodiscard]] JsonResult<BlockKind> deserialize_block_kind(JsonReader& r);
[[nodiscard]] JsonResult<BlockKind> deserialize_block_kind(const JsonValue& v);
[[nodiscard]] JsonResult<Provenance> deserialize_provenance(JsonReader& r);
[[nodiscard]] JsonResult<Provenance> deserialize_provenance(const JsonValue& v);
[[nodiscard]] JsonResult<VerificationStatus> deserialize_verification_status(JsonReader& r);
[[nodiscard]] JsonResult<VerificationStatus> deserialize_verification_status(const JsonValue& v);
[[nodiscard]] JsonResult<WikiWorkflowKind> deserialize_wiki_workflow_kind(JsonReader& r);
[[nodiscard]] JsonResult<WikiWorkflowKind> deserialize_wiki_workflow_kind(const JsonValue& v);
[[nodiscard]] JsonResult<WikiWorkflowStatus> deserialize_wiki_workflow_status(JsonReader& r);
[[nodiscard]] JsonResult<WikiWorkflowStatus> deserialize_wiki_workflow_status(const JsonValue& v);
[[nodiscard]] JsonResult<WikiWorkflowStepStatus> deserialize_wiki_workflow_step_status(JsonReader& r);
[[nodiscard]] JsonResult<WikiWorkflowStepStatus> deserialize_wiki_workflow_step_status(const JsonValue& v);

// Variant visitors: a name to its variant, or the unknown-variant error.
[[nodiscard]] JsonResult<RefKind> ref_kind_variant_visitor(std::string_view name);
[[nodiscard]] JsonResult<PageKind> page_kind_variant_visitor(std::string_view name);
[[nodiscard]] JsonResult<BlockKind> block_kind_variant_visitor(std::string_view name);
[[nodiscard]] JsonResult<Provenance> provenance_variant_visitor(std::string_view name);
[[nodiscard]] JsonResult<VerificationStatus> verification_status_variant_visitor(std::string_view name);
[[nodiscard]] JsonResult<WikiWorkflowStatus> wiki_workflow_status_variant_visitor(std::string_view name);
[[nodiscard]] JsonResult<WikiWorkflowStepStatus> wiki_workflow_step_status_variant_visitor(std::string_view name);
[[nodiscard]] JsonResult<WikiWorkflowKind> wiki_workflow_kind_variant_seed(std::string_view name);

}  // namespace core::records
