/*
 * Runs the model step of an ingest from page file to stored plan. plan_ingest_with_llm checks the
 * path, reads the page, gathers context, builds the prompt, asks the model once, and passes the
 * reply through parse_ingest_plan and plan_from_llm_ingest before store_model_plan saves it. The
 * first failure ends the chain with its message, and no state is kept between calls. The collect
 * helpers clean and cap the reply, so the conversion sees only usable concepts.
 */
#include "core/index/llm_workflow/ingest_planner.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/ascii.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/index/llm_workflow/ingest_context.h"
#include "core/index/llm_workflow/ingest_plan.h"
#include "core/index/llm_workflow/model_plan_store.h"
#include "core/index/llm_workflow/planner_text.h"
#include "core/index/page_file.h"
#include "core/index/writeback/page_commit.h"
#include "core/records/json/json_codec.h"
#include "core/wiki_root.h"

namespace core::index::llm_workflow {
namespace {

using base::trim_unicode_whitespace;
using records::LlmIngestClaim;
using records::LlmIngestConcept;

// The prompt template; its five {} take the task title, the source page, the
// instructions, the context text and the Markdown.
constexpr std::string_view kIngestPromptTemplate =
    "Create a structured Wiki ingest plan from the imported Markdown.\n"
    "\n"
    "Requirements:\n"
    "- Extract important concepts, terms, entities, and claims from the source.\n"
    "- Prefer 3 to 8 high-signal concepts.\n"
    "- Use the existing Wiki context to avoid duplicate concept pages.\n"
    "- If a new concept clearly matches an existing concept, set action to \"link_existing\" and existing_page to that "
    "page.\n"
    "- If the source adds substantial new information to an existing concept, set action to \"extend_existing\" and "
    "existing_page to that page.\n"
    "- Only set action to \"create\" when no existing concept/source candidate fits.\n"
    "- Keep claims factual and grounded in the provided source.\n"
    "- Every claim should include a source_locator such as \"line 12\", \"section 2\", or \"imported document\".\n"
    "- Use concise titles suitable for Wiki page names.\n"
    "- Reuse known tags where appropriate; new tags must be lowercase without spaces.\n"
    "- Return JSON only. Do not wrap it in a code fence.\n"
    "\n"
    "JSON schema:\n"
    "{{\n"
    "  \"source_title\": \"short source title\",\n"
    "  \"source_summary\": \"2-5 sentence grounded summary\",\n"
    "  \"tags\": [\"tag\"],\n"
    "  \"concepts\": [\n"
    "    {{\n"
    "      \"title\": \"concept title\",\n"
    "      \"summary\": \"1-3 sentence concept summary\",\n"
    "      \"claims\": [\n"
    "        {{\n"
    "          \"text\": \"grounded factual claim\",\n"
    "          \"source_locator\": \"line or section locator\",\n"
    "          \"confidence\": 0.0\n"
    "        }}\n"
    "      ],\n"
    "      \"tags\": [\"tag\"],\n"
    "      \"confidence\": 0.0,\n"
    "      \"action\": \"create | link_existing | extend_existing\",\n"
    "      \"existing_page\": \"concepts/existing-page.md or null\"\n"
    "    }}\n"
    "  ]\n"
    "}}\n"
    "\n"
    "Task title: {}\n"
    "Source page: {}\n"
    "User instructions: {}\n"
    "\n"
    "Existing Wiki context:\n"
    "{}\n"
    "\n"
    "Imported Markdown:\n"
    "{}";

// Returns an owned string, so a field can be assigned its own trimmed text without reading from
// the buffer it replaces.
std::string trimmed(const std::string& text) { return std::string(trim_unicode_whitespace(text)); }

// Keeps the first claims that have text, in reply order. The cap counts kept claims, so blank ones
// use up no place: one blank and then ten good claims give the first eight good ones.
std::vector<LlmIngestClaim> collect_ingest_claims(std::vector<LlmIngestClaim> claims) {
  std::vector<LlmIngestClaim> kept;
  for (LlmIngestClaim& claim : claims) {
    if (kept.size() == kMaxIngestClaims) break;
    claim.text = trimmed(claim.text);
    claim.source_locator = trimmed(claim.source_locator);
    // Only the text decides. An empty locator is allowed, as the claim line then falls back to
    // "imported document".
    if (!claim.text.empty()) kept.push_back(std::move(claim));
  }
  return kept;
}

// Cleans each concept before judging it, so a title of nothing but blanks counts as missing. As
// with claims, dropped entries do not count towards the cap, and entries after the last kept one
// are not looked at.
std::vector<LlmIngestConcept> collect_ingest_concepts(std::vector<LlmIngestConcept> concepts) {
  std::vector<LlmIngestConcept> kept;
  for (LlmIngestConcept& concept_record : concepts) {
    if (kept.size() == kMaxIngestConcepts) break;
    concept_record.title = trimmed(concept_record.title);
    concept_record.summary = trimmed(concept_record.summary);
    concept_record.tags = normalize_tags(concept_record.tags);
    // A blank action becomes an empty string, not an absent value. The two differ later: absent
    // turns into "create" or "extend_existing", while "" is passed on as it is.
    if (concept_record.action) concept_record.action = base::ascii_lower(trimmed(*concept_record.action));
    concept_record.existing_page = clean_optional_path(concept_record.existing_page);
    concept_record.claims = collect_ingest_claims(std::move(concept_record.claims));
    if (concept_record.title.empty()) continue;
    // Must come after the claims are cleaned: a concept whose claims are all blank has none left
    // here and needs a summary to stay.
    if (concept_record.summary.empty() && concept_record.claims.empty()) continue;
    kept.push_back(std::move(concept_record));
  }
  return kept;
}

// The imported Markdown: the page file read whole as UTF-8, bounded as every
// page read is (a FIFO or a huge file is refused, not waited on or read).
tl::expected<std::string, std::string> read_source_markdown(const WikiIndex& wiki, std::string_view source_page) {
  std::string text;
  // The page path is joined to the wiki root as given, so it must have passed validate_page_path
  // first, as it has in plan_ingest_with_llm.
  if (auto read = base::read_regular_file(wiki.root() / source_page, kMaxPageReadBytes, text); !read) {
    return tl::unexpected(read.error().os_error().message);
  }
  if (!base::is_valid_utf8(text)) return tl::unexpected(std::string(writeback::kPageNotUtf8Message));
  return text;
}

}  // namespace

std::string build_ingest_prompt(std::string_view task_title, std::string_view source_page,
                                std::string_view instructions, std::string_view context_text,
                                std::string_view markdown) {
  // The placeholders are filled by position, so the arguments must keep the template's order. Only
  // the template is parsed for braces: its doubled ones come out single, while a "{}" inside the
  // Markdown is copied unchanged.
  return fmt::format(kIngestPromptTemplate, task_title, source_page, instructions, context_text, markdown);
}

tl::expected<records::LlmIngestPlan, std::string> parse_ingest_plan(std::string_view reply) {
  auto object = find_json_object(reply);
  // Text around the object, such as a greeting or a code fence, is tolerated; only the object
  // found goes to the JSON reader.
  if (!object) return tl::unexpected(std::string("no JSON object found"));
  auto plan = records::deserialize_llm_ingest_plan(*object);
  if (!plan) return tl::unexpected(plan.error().to_string());
  plan->source_title = trimmed(plan->source_title);
  plan->source_summary = trimmed(plan->source_summary);
  plan->tags = normalize_tags(plan->tags);
  plan->concepts = collect_ingest_concepts(std::move(plan->concepts));
  // These checks follow the cleaning, so blank values and lists with no usable concept fail too.
  // When several are empty, the first in this order is the one reported.
  if (plan->source_title.empty()) return tl::unexpected(std::string("source_title is empty"));
  if (plan->source_summary.empty()) return tl::unexpected(std::string("source_summary is empty"));
  if (plan->concepts.empty()) return tl::unexpected(std::string("concepts is empty"));
  // The local result has a different error type from the return type, so the plan itself is moved
  // out.
  return std::move(*plan);
}

tl::expected<records::WikiWorkflowTask, std::string> plan_ingest_with_llm(
    const WikiIndex& wiki, const records::WikiWorkflowTask& task, std::string_view source_page,
    const std::optional<std::string>& instructions, const LlmCompletion& complete) {
  // Comes before any file access. A failure here or in the next two steps returns without a model
  // request.
  if (auto valid = validate_page_path(source_page); !valid) return tl::unexpected(valid.error().message());
  auto markdown = read_source_markdown(wiki, source_page);
  if (!markdown) return tl::unexpected(std::move(markdown.error()));
  // The context is gathered from the whole page, while the prompt below gets the Markdown cut to
  // kIngestMarkdownChars.
  auto context = gather_ingest_context(wiki, source_page, *markdown);
  if (!context) return tl::unexpected(context.error().message());

  std::string prompt =
      build_ingest_prompt(task.title, source_page, instructions.value_or(""), build_ingest_context(*context),
                          truncate_text(*markdown, kIngestMarkdownChars));
  // The only request. A reply that cannot be used is reported, not asked for again.
  auto response = complete(LlmRequest{std::string(kIngestSystemPrompt), std::move(prompt), LlmRequestKind::IngestPlan});
  if (!response) return tl::unexpected(std::move(response.error()));

  auto parsed = parse_ingest_plan(response->content);
  if (!parsed) {
    // The reply is included in the message so that the cause can be seen from the stored or
    // displayed error alone.
    return tl::unexpected(invalid_plan_reply("ingest plan", parsed.error(), response->content));
  }
  auto plan = plan_from_llm_ingest(source_page, *parsed, *context, response->agent_session_id, response->model_id);
  if (!plan) return tl::unexpected(std::move(plan.error()));

  records::json::JsonValue details = records::json::JsonValue::object();
  details.set("agent_session_id", records::json::optional_string_to_json_value(response->agent_session_id));
  // Counts the concepts left after cleaning, not those in the reply: twelve usable concepts are
  // recorded as 8.
  details.set("concepts", static_cast<uint64_t>(parsed->concepts.size()));
  details.set("model_id", records::json::optional_string_to_json_value(response->model_id));
  details.set("similar_candidates", static_cast<uint64_t>(context->candidates.size()));
  details.set("source_page", std::string(source_page));
  // Storing comes last, so a failure in any earlier step leaves the task with the plan it had.
  return store_model_plan(wiki, task, *plan, kIngestPlanReadyMessage, std::move(details));
}

}  // namespace core::index::llm_workflow
