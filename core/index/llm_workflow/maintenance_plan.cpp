/*
 * Turns the model's recommendations into workflow operations, working only on the values passed in
 * and keeping no state between calls. plan_from_llm_maintenance first copies the anchor operations
 * out of the task's plan, then checks each recommendation's source page, resolves its suggested
 * target against the context and builds one operation from the two. From that point the resolved
 * suggestion is used in place of the raw one, so a target the context does not know cannot reach a
 * description, a payload or a rewrite. The summary and warnings are chosen last, once the number
 * of operations is known.
 */
#include "core/index/llm_workflow/maintenance_plan.h"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/utf8.h"
#include "core/index/workflow/maintenance_workflow.h"
#include "core/records/json/json_codec.h"
#include "core/wiki_root.h"

namespace core::index::llm_workflow {
namespace {

using records::LlmMaintenanceRecommendation;
using records::WikiWorkflowOperation;
using records::json::JsonValue;
using records::json::optional_string_to_json_value;

// The least confidence for which a suggestion becomes a rewrite.
constexpr float kRewriteConfidence = 0.8f;

// The comparison is exact, so "Dead_Ref" does not match. The planner's clean_recommendation
// lower-cases the type before it gets here.
bool is_rewritable_issue(std::string_view issue_type) {
  return issue_type == "dead_ref" || issue_type == "ambiguous_link";
}

// Front and back are stripped independently and repeatedly: "[[[[a]]]]" gives "a" and "[[]]" gives
// an empty view. The result points into the caller's text and must not outlive it.
std::string_view strip_brackets(std::string_view text) {
  while (text.starts_with("[[")) text.remove_prefix(2);
  while (text.ends_with("]]")) text.remove_suffix(2);
  return text;
}

bool knows_target(std::string_view bare, const MaintenanceContext& context) {
  // Without a "#", find gives npos and substr keeps the whole text. "pages/a#^b-1" becomes
  // "pages/a.md", while "#^b-1" becomes just ".md" and is left to the tag and anchor checks.
  std::string page(bare.substr(0, bare.find('#')));
  if (!page.ends_with(".md")) page += ".md";
  const auto& pages = context.pages;
  if (std::any_of(pages.begin(), pages.end(), [&](const PageContext& p) { return p.id == page; })) return true;
  const auto& tags = context.tags;
  if (std::find(tags.begin(), tags.end(), bare) != tags.end()) return true;
  // Matching only the end accepts whatever stands before the id, such as "#^" or "((". Characters
  // after the id prevent a match.
  const auto& anchors = context.health.duplicate_anchors;
  return std::any_of(anchors.begin(), anchors.end(),
                     [&](const records::DuplicateAnchor& anchor) { return bare.ends_with(anchor.id); });
}

// Used for what is shown and stored: 1.7 becomes 1.0, -0.3 becomes 0.0, and an absent value stays
// absent. is_rewrite compares the raw number instead.
std::optional<float> clamped(const std::optional<float>& confidence) {
  if (!confidence) return std::nullopt;
  return std::clamp(*confidence, 0.0f, 1.0f);
}

std::string describe(const LlmMaintenanceRecommendation& r, const std::optional<std::string>& suggestion) {
  std::vector<std::string> lines = {fmt::format("Issue type: {}", r.issue_type)};
  // A line number is printed only together with its page. A line without a page is left out here,
  // although common_payload still stores it.
  if (r.source_page && r.source_line) {
    lines.push_back(fmt::format("Source: {}:{}", *r.source_page, *r.source_line));
  } else if (r.source_page) {
    lines.push_back(fmt::format("Source: {}", *r.source_page));
  }
  if (r.target) lines.push_back(fmt::format("Current target: {}", *r.target));
  if (suggestion) lines.push_back(fmt::format("Suggested target: {}", *suggestion));
  if (auto confidence = clamped(r.confidence)) lines.push_back(fmt::format("Confidence: {:.2f}", *confidence));
  lines.push_back(fmt::format("Rationale: {}", r.rationale));
  return fmt::format("{}", fmt::join(lines, ". "));
}

// Both texts are trimmed only for the comparison, so a suggestion that differs from the target in
// outer whitespace alone is no rewrite. The operation itself carries the texts untrimmed.
bool is_rewrite(const LlmMaintenanceRecommendation& r, const std::optional<std::string>& suggestion) {
  if (!is_rewritable_issue(r.issue_type) || !r.confidence || *r.confidence < kRewriteConfidence) return false;
  if (!r.target || !suggestion) return false;
  std::string_view from = base::trim_unicode_whitespace(*r.target);
  std::string_view to = base::trim_unicode_whitespace(*suggestion);
  return !from.empty() && !to.empty() && from != to;
}

// The payload members every recommendation's operation carries.
JsonValue common_payload(const LlmMaintenanceRecommendation& r, const std::optional<std::string>& agent_session_id,
                         const std::optional<std::string>& model_id) {
  // Absent values are stored as null rather than left out, so these six members are present in
  // both kinds of operation.
  JsonValue payload = JsonValue::object();
  payload.set("issue_type", r.issue_type);
  payload.set("source_page", optional_string_to_json_value(r.source_page));
  payload.set("source_line", records::json::JsonCodec<std::optional<uint32_t>>::to_value(r.source_line));
  payload.set("confidence", records::json::JsonCodec<std::optional<float>>::to_value(clamped(r.confidence)));
  payload.set("agent_session_id", optional_string_to_json_value(agent_session_id));
  payload.set("model_id", optional_string_to_json_value(model_id));
  return payload;
}

// The number is the recommendation's one-based position, shared by both kinds: a rewrite followed
// by a review gives "llm-rewrite-ref-1" and "llm-maintenance-2".
WikiWorkflowOperation recommendation_operation(size_t n, const LlmMaintenanceRecommendation& r,
                                               const std::optional<std::string>& suggestion,
                                               const std::optional<std::string>& agent_session_id,
                                               const std::optional<std::string>& model_id) {
  WikiWorkflowOperation op;
  op.description = describe(r, suggestion);
  op.payload = common_payload(r, agent_session_id, model_id);
  op.requires_confirmation = true;
  // is_rewrite is true only when target and suggestion are both present, which is why this branch
  // may dereference them. The other branch must pass them on as optionals.
  if (is_rewrite(r, suggestion)) {
    op.id = fmt::format("llm-rewrite-ref-{}", n);
    op.action = "rewrite-ref";
    op.title = fmt::format("Rewrite ref {} to {}", *r.target, *suggestion);
    op.payload.set("from", *r.target);
    op.payload.set("to", *suggestion);
  } else {
    op.id = fmt::format("llm-maintenance-{}", n);
    op.action = "manual";
    op.title = fmt::format("Review {}", r.title);
    op.payload.set("target", optional_string_to_json_value(r.target));
    op.payload.set("suggested_target", optional_string_to_json_value(suggestion));
  }
  return op;
}

// Adds up list lengths, so an item that appears in two lists counts twice.
size_t finding_count(const records::WikiHealthReport& h) {
  return h.dead_refs.size() + h.orphans.size() + h.duplicate_anchors.size() + h.ambiguous_links.size() +
         h.unanchored_pages.size() + h.flagged_blocks.size() + h.rejected_blocks.size();
}

}  // namespace

std::optional<std::string> resolve_suggested_target(const std::optional<std::string>& suggested_target,
                                                    const MaintenanceContext& context) {
  if (!suggested_target) return std::nullopt;
  std::string_view bare = strip_brackets(base::trim_unicode_whitespace(*suggested_target));
  // Text that was nothing but brackets or whitespace is refused before any lookup.
  if (bare.empty() || !knows_target(bare, context)) return std::nullopt;
  return suggested_target;
}

tl::expected<records::WikiWorkflowPlan, std::string> plan_from_llm_maintenance(
    const records::WikiWorkflowPlan& task_plan, const records::LlmMaintenancePlan& plan,
    const MaintenanceContext& context, const std::optional<std::string>& agent_session_id,
    const std::optional<std::string>& model_id) {
  records::WikiWorkflowPlan out;
  // The span is the loop's cursor over the caller's operations; task_plan is const and stays as it
  // was.
  std::span<const WikiWorkflowOperation> rest = task_plan.operations;
  while (auto anchor_op = workflow::next_anchor_operation(rest)) out.operations.push_back(std::move(*anchor_op));

  for (size_t i = 0; i < plan.recommendations.size(); ++i) {
    const LlmMaintenanceRecommendation& r = plan.recommendations[i];
    // A missing source page is accepted. A refused one ends the whole conversion, and the
    // operations already collected are dropped with `out`.
    if (r.source_page) {
      if (auto valid = validate_page_path(*r.source_page); !valid) return tl::unexpected(valid.error().message());
    }
    std::optional<std::string> suggestion = resolve_suggested_target(r.suggested_target, context);
    out.operations.push_back(recommendation_operation(i + 1, r, suggestion, agent_session_id, model_id));
  }

  // The test covers both sources of operations: two anchor operations with no recommendations
  // still give the "prepared 2" summary.
  if (out.operations.empty()) {
    out.summary = "No LLM maintenance recommendations are needed.";
    out.warnings = {"LLM maintenance found no reviewable operations after checking the current index."};
  } else {
    out.summary = fmt::format(
        "LLM prepared {} maintenance operations from {} health findings. Review suggested fixes before applying.",
        out.operations.size(), finding_count(context.health));
    out.warnings = {
        "LLM maintenance may include confirmed rewrite-ref operations, but every operation still requires workflow "
        "approval before applying."};
  }
  return out;
}

}  // namespace core::index::llm_workflow
