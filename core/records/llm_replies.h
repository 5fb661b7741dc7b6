#pragma once
// The JSON replies expected from the language model: the answer to a question
// (LlmAskAnswer), the ingest plan (LlmIngestPlan with its concepts and their
// claims) and the maintenance plan (LlmMaintenancePlan with its
// recommendations). The field names are the keys of the reply schemas shown
// to the model: do not rename.
//
// These records are only read, from JSON text, never written. Their readers
// follow the general record rules with one difference: in the array form
// every field that is not required, optional ones included, may be left off
// the end (a defaulted field then takes its default, an optional one stays
// absent). An element of `concepts`, `claims` or `recommendations` that fails
// fails the whole reply. Errors carry the JSON reader's message and the line
// and column in the text handed to the reader.
//
// `action` and `issue_type` are plain texts: the reader takes any text; the
// planners interpret them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/json/json_error.h"
#include "core/records/json/json_reader.h"
#include "core/records/record_json.h"

namespace core::records {

struct LlmAskAnswer {
  std::string answer;                     // required
  std::vector<std::string> citation_ids;  // "c1", "c2", ... as numbered in the prompt
  std::vector<std::string> warnings;

  bool operator==(const LlmAskAnswer&) const = default;
};

struct LlmIngestClaim {
  std::string text;            // required
  std::string source_locator;  // "line 12", "section 2", ...
  std::optional<float> confidence;

  bool operator==(const LlmIngestClaim&) const = default;
};

struct LlmIngestConcept {
  std::string title;  // required
  std::string summary;
  std::vector<LlmIngestClaim> claims;
  std::vector<std::string> tags;
  std::optional<float> confidence;
  std::optional<std::string> action;  // "create", "link_existing", "extend_existing" proposed
  std::optional<std::string> existing_page;

  bool operator==(const LlmIngestConcept&) const = default;
};

struct LlmIngestPlan {
  std::string source_title;
  std::string source_summary;
  std::vector<std::string> tags;
  std::vector<LlmIngestConcept> concepts;

  bool operator==(const LlmIngestPlan&) const = default;
};

struct LlmMaintenanceRecommendation {
  std::string issue_type;  // required
  std::string title;       // required
  std::string rationale;   // required
  std::optional<std::string> source_page;
  std::optional<uint32_t> source_line;
  std::optional<std::string> target;
  std::optional<std::string> suggested_target;
  std::optional<std::string> action;
  std::optional<float> confidence;

  bool operator==(const LlmMaintenanceRecommendation&) const = default;
};

struct LlmMaintenancePlan {
  std::string summary;
  std::vector<LlmMaintenanceRecommendation> recommendations;

  bool operator==(const LlmMaintenancePlan&) const = default;
};

// Whole replies: the text must hold exactly one JSON value, the record in
// object or array form, with only whitespace around it.
[[nodiscard]] json::JsonResult<LlmAskAnswer> deserialize_llm_ask_answer(std::string_view text);
[[nodiscard]] json::JsonResult<LlmIngestPlan> deserialize_llm_ingest_plan(std::string_view text);
[[nodiscard]] json::JsonResult<LlmMaintenancePlan> deserialize_llm_maintenance_plan(std::string_view text);

// Elements, read at the reader's next value, in object or array form.
[[nodiscard]] json::JsonResult<LlmIngestConcept> deserialize_llm_ingest_concept(json::JsonReader& r);
[[nodiscard]] json::JsonResult<LlmIngestClaim> deserialize_llm_ingest_claim(json::JsonReader& r);
[[nodiscard]] json::JsonResult<LlmMaintenanceRecommendation> deserialize_llm_maintenance_recommendation(
    json::JsonReader& r);

// Lists of elements, read at the reader's next value (an array); the first
// failing element's error ends the read.
[[nodiscard]] json::JsonResult<std::vector<LlmIngestConcept>> llm_ingest_concept_list_from_json_array(
    json::JsonReader& r);
[[nodiscard]] json::JsonResult<std::vector<LlmIngestClaim>> llm_ingest_claim_list_from_json_array(json::JsonReader& r);
[[nodiscard]] json::JsonResult<std::vector<LlmMaintenanceRecommendation>>
llm_maintenance_recommendation_list_from_json_array(json::JsonReader& r);

// The field's index in declaration order, or kIgnoreField.
size_t llm_ingest_concept_field_visitor(std::string_view key);
size_t llm_maintenance_recommendation_field_visitor(std::string_view key);

}  // namespace core::records
