#pragma once
// The model's checked ingest plan turned into the workflow plan that replaces
// an ingest task's deterministic one: a "write-block" operation for an entry
// in the source's page ("sources/{slug of the source title}.md") and one per
// concept, each with the exact Markdown it writes and the provenance it
// records. A concept goes to a listed concept page of the planner context
// when the model names one (a known target), else to
// "concepts/{slug of its title}.md". The ids, titles, texts and property
// values below are stored in plans and pages: do not change them.
//
// Nothing here reads or writes the wiki; the only check is the page-path
// check of the targets.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/index/llm_workflow/ingest_context.h"
#include "core/records/llm_replies.h"
#include "core/records/workflow_plan.h"

namespace core::index::llm_workflow {

// The model id of the local fallback, whose plans say that they are
// conservative seeds.
inline constexpr std::string_view kLocalFallbackModelId = "local-fallback";

// The concept's existing_page, trimmed and given ".md" when it lacks it, when
// that is the id of one of the context's concept pages; otherwise none.
std::optional<std::string> resolve_existing_page(const records::LlmIngestConcept& concept_record,
                                                 const IngestPlannerContext& context);

// "- {text} ({locator}{confidence})" per claim: the locator "imported
// document" when blank, the confidence as ", confidence 0.80" (clamped into
// 0..1, two decimals) when there is one.
std::vector<std::string> format_claim_lines(const std::vector<records::LlmIngestClaim>& claims);

// "[[{stem of the concept's target}]]" per concept of the plan, in order.
std::vector<std::string> related_concept_links(const records::LlmIngestPlan& plan, const IngestPlannerContext& context);

// "#{tag}" per tag.
std::vector<std::string> format_tag_labels(const std::vector<std::string>& tags);

// The workflow plan for a plan that passed parse_ingest_plan, with the
// response's ids recorded in every block's provenance. Fails with the
// message of validate_page_path's error when the source target or a
// concept's target is refused; no plan is made then.
[[nodiscard]] tl::expected<records::WikiWorkflowPlan, std::string> plan_from_llm_ingest(
    std::string_view source_page, const records::LlmIngestPlan& plan, const IngestPlannerContext& context,
    const std::optional<std::string>& agent_session_id, const std::optional<std::string>& model_id);

}  // namespace core::index::llm_workflow
