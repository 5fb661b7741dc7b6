#pragma once
// The model step of an ingest: the imported page and what the wiki already
// holds (ingest_context.h) go to the model with the ingest prompt; its reply
// is read as an LlmIngestPlan, checked and cleaned, turned into write-block
// operations (ingest_plan.h) and stored over the task's deterministic plan
// with the event "LLM ingest plan ready". Nothing is applied here.
//
// Every failure is one message text (see plan_ingest_with_llm); the task then
// keeps the plan it was created with (model_plan_store.h), and the command
// records kIngestPlannerFailedMessage with it.

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "core/index/llm_workflow/llm_completion.h"
#include "core/records/llm_replies.h"
#include "core/records/workflow_task.h"
#include "core/wiki_index.h"

namespace core::index::llm_workflow {

inline constexpr std::string_view kIngestSystemPrompt =
    "You are a Wiki ingest planner. Return strict JSON only, with no Markdown or explanation.";
inline constexpr std::string_view kIngestPlanReadyMessage = "LLM ingest plan ready";
// The event the ingest command records when the step fails.
inline constexpr std::string_view kIngestPlannerFailedMessage = "LLM ingest planner failed; using deterministic plan";

// The imported Markdown is cut to this many characters in the prompt.
inline constexpr size_t kIngestMarkdownChars = 36000;
// Concepts and claims per concept kept from a reply.
inline constexpr size_t kMaxIngestConcepts = 8;
inline constexpr size_t kMaxIngestClaims = 8;

// The user prompt: the fixed requirements and reply schema, then the task's
// title, the source page, the instructions (empty when none), the context
// text and the Markdown as given (the caller cuts it).
std::string build_ingest_prompt(std::string_view task_title, std::string_view source_page,
                                std::string_view instructions, std::string_view context_text,
                                std::string_view markdown);

// The checked plan of the first JSON object in the reply: titles, summaries
// and locators trimmed, tags normalised (at most 12), an action trimmed and
// lower-cased (ASCII), an existing page trimmed with "\" made "/" ("" and
// "null" drop it), claims without text dropped (at most 8 kept), concepts
// without a title, or without both summary and claims, dropped (at most 8
// kept). Fails with "no JSON object found", the JSON reader's message,
// "source_title is empty", "source_summary is empty" or "concepts is empty".
[[nodiscard]] tl::expected<records::LlmIngestPlan, std::string> parse_ingest_plan(std::string_view reply);

// The step for `task` (as created) and its source page, asking the model
// through `complete` (the process-wide provider slot unless a test stands in
// for it) at most once. Returns the task as stored afterwards, or
// the failure: the WikiError message of the page path check, of the context
// or of storing the plan, its event or the read-back; the operating system's
// or UTF-8 error text of reading the page; the provider's text unchanged;
// "invalid LLM ingest plan JSON: {parser message}; response={reply cut to
// 1200 characters}"; the message of a refused target page.
[[nodiscard]] tl::expected<records::WikiWorkflowTask, std::string> plan_ingest_with_llm(
    const WikiIndex& wiki, const records::WikiWorkflowTask& task, std::string_view source_page,
    const std::optional<std::string>& instructions, const LlmCompletion& complete = call_llm_provider);

}  // namespace core::index::llm_workflow
