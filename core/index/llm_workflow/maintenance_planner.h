#pragma once
// The model step of a maintenance task: the wiki's health report, its first
// pages with short excerpts and its most used tags are written into a
// context text and sent to the model with the maintenance prompt; the reply
// is read as an LlmMaintenancePlan, cleaned, turned into operations
// (maintenance_plan.h) and stored over the task's deterministic plan with
// the event "LLM maintenance plan ready". Nothing is applied here.
//
// Every failure is one message text (see plan_maintenance_with_llm); the task
// then keeps the plan it was created with (model_plan_store.h), and the
// command records kMaintenancePlannerFailedMessage with it.

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "core/base/wiki_error.h"
#include "core/index/llm_workflow/llm_completion.h"
#include "core/index/llm_workflow/maintenance_plan.h"
#include "core/records/llm_replies.h"
#include "core/records/workflow_task.h"
#include "core/wiki_index.h"

namespace core::index::llm_workflow {

inline constexpr std::string_view kMaintenanceSystemPrompt =
    "You are a Wiki maintenance planner. Return strict JSON only, with no Markdown or explanation.";
inline constexpr std::string_view kMaintenancePlanReadyMessage = "LLM maintenance plan ready";
// The event the maintain command records when the step fails.
inline constexpr std::string_view kMaintenancePlannerFailedMessage =
    "LLM maintenance planner failed; using deterministic plan";

// Pages and tags in the context; recommendations kept from a reply.
inline constexpr size_t kMaintenanceContextPages = 80;
inline constexpr uint32_t kMaintenanceContextTags = 80;
inline constexpr size_t kMaxMaintenanceRecommendations = 40;

// The health report, load_page_context of the first 80 pages of the page
// list, and the 80 most used tags. Fails with the first WikiError of the
// three queries.
[[nodiscard]] base::WikiResult<MaintenanceContext> gather_maintenance_context(const WikiIndex& wiki);

// The user prompt: the fixed requirements and reply schema, the task's
// title, the instructions (empty when none) and the context text (the
// health counts, at most 40 dead references, 40 ambiguous links, 25
// duplicate anchors, 40 unanchored pages and 40 review-risk blocks, the
// pages and the tags) cut to 32000 characters.
std::string build_maintenance_context(const records::WikiWorkflowTask& task,
                                      const std::optional<std::string>& instructions,
                                      const MaintenanceContext& context);

// The cleaned plan of the first JSON object in the reply: summary trimmed;
// each recommendation's issue type and action trimmed and lower-cased
// (ASCII), title and rationale trimmed (the entry dropped when either is
// empty), source page, target and suggested target trimmed ("" and "null"
// are absent; "\" made "/" in the two paths); at most 40 entries kept.
// Fails with "no JSON object found", the JSON reader's message (an invalid
// entry fails the whole reply), or "summary is empty".
[[nodiscard]] tl::expected<records::LlmMaintenancePlan, std::string> parse_maintenance_plan(std::string_view reply);

// The step for `task` (as created), asking the model through `complete` (the
// process-wide provider slot unless a test stands in for it) at most once. Returns the task as stored afterwards, or
// the failure: the WikiError message of the context, of a refused source page or of storing the plan, its event or the
// read-back; the provider's text unchanged; "invalid LLM maintenance plan JSON: {parser message}; response={reply cut
// to 1200 characters}".
[[nodiscard]] tl::expected<records::WikiWorkflowTask, std::string> plan_maintenance_with_llm(
    const WikiIndex& wiki, const records::WikiWorkflowTask& task, const std::optional<std::string>& instructions,
    const LlmCompletion& complete = call_llm_provider);

}  // namespace core::index::llm_workflow
