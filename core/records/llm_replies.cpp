/*
 * Maps the language model's JSON replies onto records through constant field tables that pair each
 * key with a struct member. A table for a nested record is wrapped in a codec, and the enclosing
 * table uses that codec for its list, so inner tables must be defined before outer ones. Whole
 * replies go through one helper that creates a reader, reads the record and then insists that the
 * text ends. The element and list functions instead work on a reader owned by the caller.
 */
#include "core/records/llm_replies.h"

#include "core/records/table_codec.h"

namespace core::records {
namespace {

// Every field after the required ones is defaulted, optional ones included,
// so that an array form may stop after the last required element.

constexpr auto kAskAnswerTable = record_table<LlmAskAnswer>(
    "LlmAskAnswer", required_field("answer", &LlmAskAnswer::answer),
    defaulted_field("citation_ids", &LlmAskAnswer::citation_ids), defaulted_field("warnings", &LlmAskAnswer::warnings));

// The order of entries matters in each table: the array form is matched by position, and the field
// index follows it. Moving or inserting an entry changes how array replies are read.
constexpr auto kClaimTable =
    record_table<LlmIngestClaim>("LlmIngestClaim", required_field("text", &LlmIngestClaim::text),
                                 defaulted_field("source_locator", &LlmIngestClaim::source_locator),
                                 defaulted_field("confidence", &LlmIngestClaim::confidence));
using ClaimCodec = TableCodec<kClaimTable>;

// The claims entry names its list codec explicitly, so that each element is read by the claim
// table above. The other fields leave the codec to be chosen from the member.
constexpr auto kConceptTable = record_table<LlmIngestConcept>(
    "LlmIngestConcept", required_field("title", &LlmIngestConcept::title),
    defaulted_field("summary", &LlmIngestConcept::summary),
    defaulted_field<records::json::ListCodec<ClaimCodec>>("claims", &LlmIngestConcept::claims),
    defaulted_field("tags", &LlmIngestConcept::tags), defaulted_field("confidence", &LlmIngestConcept::confidence),
    defaulted_field("action", &LlmIngestConcept::action),
    defaulted_field("existing_page", &LlmIngestConcept::existing_page));
using ConceptCodec = TableCodec<kConceptTable>;

// No field is required here, so a reply that omits the concepts is still a plan, with an empty
// list. A required field missing inside a concept, such as its title, still fails the whole plan.
constexpr auto kIngestPlanTable = record_table<LlmIngestPlan>(
    "LlmIngestPlan", defaulted_field("source_title", &LlmIngestPlan::source_title),
    defaulted_field("source_summary", &LlmIngestPlan::source_summary), defaulted_field("tags", &LlmIngestPlan::tags),
    defaulted_field<records::json::ListCodec<ConceptCodec>>("concepts", &LlmIngestPlan::concepts));

using R = LlmMaintenanceRecommendation;
// The three required fields come first, so the shortest array form has three elements: issue type,
// title and rationale. A new required field placed after a defaulted one would force arrays to
// carry everything before it.
constexpr auto kRecommendationTable =
    record_table<R>("LlmMaintenanceRecommendation", required_field("issue_type", &R::issue_type),
                    required_field("title", &R::title), required_field("rationale", &R::rationale),
                    defaulted_field("source_page", &R::source_page), defaulted_field("source_line", &R::source_line),
                    defaulted_field("target", &R::target), defaulted_field("suggested_target", &R::suggested_target),
                    defaulted_field("action", &R::action), defaulted_field("confidence", &R::confidence));
using RecommendationCodec = TableCodec<kRecommendationTable>;

// Like the ingest plan, this has no required field of its own; the strictness lies in the
// recommendations.
constexpr auto kMaintenancePlanTable =
    record_table<LlmMaintenancePlan>("LlmMaintenancePlan", defaulted_field("summary", &LlmMaintenancePlan::summary),
                                     defaulted_field<records::json::ListCodec<RecommendationCodec>>(
                                         "recommendations", &LlmMaintenancePlan::recommendations));

// One record filling the whole text.
template <typename Table>
json::JsonResult<typename Table::Record> read_whole_reply(std::string_view text, const Table& table) {
  json::JsonReader r(text);
  auto record = read_record(r, table);
  // A failed read returns at once, so its error is reported rather than a later complaint about
  // leftover text.
  if (!record) return record;
  // Reading the record stops at its end, so only this step rejects a reply such as a complete
  // object followed by prose. The error is moved into a new result, because finish() does not
  // return the record's result type.
  if (auto end = r.finish(); !end) return json::json_fail(std::move(end.error()));
  return record;
}

}  // namespace

json::JsonResult<LlmAskAnswer> deserialize_llm_ask_answer(std::string_view text) {
  return read_whole_reply(text, kAskAnswerTable);
}

json::JsonResult<LlmIngestPlan> deserialize_llm_ingest_plan(std::string_view text) {
  return read_whole_reply(text, kIngestPlanTable);
}

json::JsonResult<LlmMaintenancePlan> deserialize_llm_maintenance_plan(std::string_view text) {
  return read_whole_reply(text, kMaintenancePlanTable);
}

// No finish() call here or in the readers below: the value may sit inside a larger document, and
// the caller goes on with the same reader.
json::JsonResult<LlmIngestConcept> deserialize_llm_ingest_concept(json::JsonReader& r) { return ConceptCodec::read(r); }

json::JsonResult<LlmIngestClaim> deserialize_llm_ingest_claim(json::JsonReader& r) { return ClaimCodec::read(r); }

json::JsonResult<LlmMaintenanceRecommendation> deserialize_llm_maintenance_recommendation(json::JsonReader& r) {
  return RecommendationCodec::read(r);
}

// Uses the same list codec as the plan's concepts field, so a list read alone and one read inside
// a plan follow the same element rules.
json::JsonResult<std::vector<LlmIngestConcept>> llm_ingest_concept_list_from_json_array(json::JsonReader& r) {
  return json::ListCodec<ConceptCodec>::read(r);
}

json::JsonResult<std::vector<LlmIngestClaim>> llm_ingest_claim_list_from_json_array(json::JsonReader& r) {
  return json::ListCodec<ClaimCodec>::read(r);
}

json::JsonResult<std::vector<LlmMaintenanceRecommendation>> llm_maintenance_recommendation_list_from_json_array(
    json::JsonReader& r) {
  return json::ListCodec<RecommendationCodec>::read(r);
}

// Looks the key up in the very table used for reading, so the two cannot drift apart. For example,
// "title" is 0, "claims" is 2 and "existing_page" is 6.
size_t llm_ingest_concept_field_visitor(std::string_view key) { return record_field_index(kConceptTable, key); }

// Here "issue_type" is 0, "source_line" is 4 and "confidence" is 8; inserting a table entry shifts
// every index after it.
size_t llm_maintenance_recommendation_field_visitor(std::string_view key) {
  return record_field_index(kRecommendationTable, key);
}

}  // namespace core::records
