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
#include "core/records/json/json_codec.h"

namespace core::records {

template <typename E>
concept JsonEnum = std::is_enum_v<E> && requires {
  EnumTexts<E>::kTexts;
};

// The variant index whose text equals the name, or the unknown-variant error.
[[nodiscard]] json::JsonResult<size_t> enum_index_from_name(std::string_view name,
                                                            std::span<const std::string_view> texts);
// Reads a variant from text: a string, or "{" name ":" null "}" (counts toward
// the nesting limit). Messages: "key must be a string" for a non-string key,
// "expected value" for "{}" and for anything after the null but "}", "expected
// `:`", "invalid type: {}, expected unit" for a value other than null, "EOF
// while parsing an object" for the end of text inside the object, "expected
// value" for any other token.
[[nodiscard]] json::JsonResult<size_t> read_enum_index(json::JsonReader& r, std::span<const std::string_view> texts);
[[nodiscard]] json::JsonResult<size_t> enum_index_from_value(const json::JsonValue& v,
                                                             std::span<const std::string_view> texts);

template <JsonEnum E>
struct json::JsonCodec<E> {
  static void write(json::JsonWriter& w, E v) { w.string(to_text(v)); }
  static json::JsonValue to_value(E v) { return json::JsonValue(std::string(to_text(v))); }
  static json::JsonResult<E> read(json::JsonReader& r) {
    return read_enum_index(r, EnumTexts<E>::kTexts).map([](size_t i) { return static_cast<E>(i); });
  }
  static json::JsonResult<E> from_value(const json::JsonValue& v) {
    return enum_index_from_value(v, EnumTexts<E>::kTexts).map([](size_t i) { return static_cast<E>(i); });
  }
};

// Matches a variant name exactly; the unknown-variant error otherwise.
template <JsonEnum E>
[[nodiscard]] json::JsonResult<E> enum_variant_visitor(std::string_view name) {
  return enum_index_from_name(name, EnumTexts<E>::kTexts).map([](size_t i) { return static_cast<E>(i); });
}

// Writers.
void serialize_ref_kind(records::json::JsonWriter& w, RefKind v);
void serialize_page_kind(records::json::JsonWriter& w, PageKind v);
void serialize_block_kind(records::json::JsonWriter& w, BlockKind v);
void serialize_wiki_workflow_status(records::json::JsonWriter& w, WikiWorkflowStatus v);
void serialize_wiki_workflow_step_status(records::json::JsonWriter& w, WikiWorkflowStepStatus v);

// Value converters.
json::JsonValue ref_kind_to_json_value(RefKind v);
json::JsonValue page_kind_to_json_value(PageKind v);
json::JsonValue block_kind_to_json_value(BlockKind v);
json::JsonValue provenance_to_json_value(Provenance v);
json::JsonValue verification_status_to_json_value(VerificationStatus v);
json::JsonValue wiki_workflow_status_to_json_value(WikiWorkflowStatus v);
json::JsonValue wiki_workflow_step_status_to_json_value(WikiWorkflowStepStatus v);

// Readers, from text and from a value tree.
[[nodiscard]] json::JsonResult<RefKind> deserialize_ref_kind(json::JsonReader& r);
[[nodiscard]] json::JsonResult<RefKind> deserialize_ref_kind(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<PageKind> deserialize_page_kind(json::JsonReader& r);
[[nodiscard]] json::JsonResult<PageKind> deserialize_page_kind(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<BlockKind> deserialize_block_kind(json::JsonReader& r);
[[nodiscard]] json::JsonResult<BlockKind> deserialize_block_kind(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<Provenance> deserialize_provenance(json::JsonReader& r);
[[nodiscard]] json::JsonResult<Provenance> deserialize_provenance(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<VerificationStatus> deserialize_verification_status(json::JsonReader& r);
[[nodiscard]] json::JsonResult<VerificationStatus> deserialize_verification_status(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<WikiWorkflowKind> deserialize_wiki_workflow_kind(json::JsonReader& r);
[[nodiscard]] json::JsonResult<WikiWorkflowKind> deserialize_wiki_workflow_kind(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<WikiWorkflowStatus> deserialize_wiki_workflow_status(json::JsonReader& r);
[[nodiscard]] json::JsonResult<WikiWorkflowStatus> deserialize_wiki_workflow_status(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<WikiWorkflowStepStatus> deserialize_wiki_workflow_step_status(json::JsonReader& r);
[[nodiscard]] json::JsonResult<WikiWorkflowStepStatus> deserialize_wiki_workflow_step_status(const json::JsonValue& v);

// Variant visitors: a name to its variant, or the unknown-variant error.
[[nodiscard]] json::JsonResult<RefKind> ref_kind_variant_visitor(std::string_view name);
[[nodiscard]] json::JsonResult<PageKind> page_kind_variant_visitor(std::string_view name);
[[nodiscard]] json::JsonResult<BlockKind> block_kind_variant_visitor(std::string_view name);
[[nodiscard]] json::JsonResult<Provenance> provenance_variant_visitor(std::string_view name);
[[nodiscard]] json::JsonResult<VerificationStatus> verification_status_variant_visitor(std::string_view name);
[[nodiscard]] json::JsonResult<WikiWorkflowStatus> wiki_workflow_status_variant_visitor(std::string_view name);
[[nodiscard]] json::JsonResult<WikiWorkflowStepStatus> wiki_workflow_step_status_variant_visitor(std::string_view name);
[[nodiscard]] json::JsonResult<WikiWorkflowKind> wiki_workflow_kind_variant_seed(std::string_view name);

}  // namespace core::records
