/*
 * Plans a maintenance task with the model: it gathers health findings, pages and tags from the
 * index, writes them into a prompt, asks once, parses the reply and stores the resulting plan.
 * plan_maintenance_with_llm runs these steps in order, and a failure in an earlier step returns
 * before store_model_plan is reached. One MaintenanceContext serves the whole run: it feeds the
 * prompt, later decides which suggested targets count as known, and supplies the counts stored
 * with the plan. The index is therefore not read again to judge the reply.
 */
#include "core/index/llm_workflow/maintenance_planner.h"

#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/ascii.h"
#include "core/base/utf8.h"
#include "core/index/llm_workflow/model_plan_store.h"
#include "core/index/llm_workflow/page_context.h"
#include "core/index/llm_workflow/planner_text.h"
#include "core/index/query/health.h"
#include "core/index/query/lookups.h"
#include "core/records/enums.h"
#include "core/records/json/json_codec.h"

namespace core::index::llm_workflow {
namespace {

using base::trim_unicode_whitespace;
using records::LlmMaintenanceRecommendation;

// The prompt template; its three {} take the task title, the instructions
// and the context text.
constexpr std::string_view kMaintenancePromptTemplate =
    "Create a Wiki maintenance plan from the current index health report.\n"
    "\n"
    "Requirements:\n"
    "- Focus on link integrity, duplicate anchors, missing anchors, ambiguous links, weak organization, and "
    "review-risk blocks.\n"
    "- Do not invent pages, block ids, or targets that are not present in the context.\n"
    "- For dead refs and ambiguous links, suggest a target only when the context makes it likely.\n"
    "- Prefer conservative manual recommendations over automatic rewrites.\n"
    "- Use action \"manual\" unless the deterministic operation is assign-anchors or fix-duplicate-anchor.\n"
    "- Return JSON only. Do not wrap it in a code fence.\n"
    "\n"
    "JSON schema:\n"
    "{{\n"
    "  \"summary\": \"brief maintenance summary\",\n"
    "  \"recommendations\": [\n"
    "    {{\n"
    "      \"issue_type\": \"dead_ref | ambiguous_link | orphan | flagged_block | rejected_block | organization | "
    "tag_cleanup | other\",\n"
    "      \"title\": \"short operation title\",\n"
    "      \"rationale\": \"why this should be reviewed or changed\",\n"
    "      \"source_page\": \"pages/example.md or null\",\n"
    "      \"source_line\": 12,\n"
    "      \"target\": \"current unresolved/ambiguous target or null\",\n"
    "      \"suggested_target\": \"existing page/block/tag target or null\",\n"
    "      \"action\": \"manual\",\n"
    "      \"confidence\": 0.0\n"
    "    }}\n"
    "  ]\n"
    "}}\n"
    "\n"
    "Task title: {}\n"
    "User instructions: {}\n"
    "\n"
    "Wiki maintenance context:\n"
    "{}";

// Lines listed per section of the context.
constexpr size_t kListedDeadRefs = 40;
constexpr size_t kListedAmbiguousLinks = 40;
constexpr size_t kListedDuplicateAnchors = 25;
constexpr size_t kListedUnanchoredPages = 40;
constexpr size_t kListedReviewRiskBlocks = 40;
// Characters of a review-risk block's content, a page's summary, and the
// whole context.
constexpr size_t kBlockContentChars = 280;
constexpr size_t kPageSummaryChars = 180;
// Applies to the context alone; the template, task title and instructions come on top of it.
constexpr size_t kContextChars = 32000;

// Ends with a line feed like the item lines, so the blank line before the next heading stays the
// same.
constexpr std::string_view kNone = "- none\n";

// Appends "\n{heading}:\n" and the lines made by `line` for the first
// `limit` items, or "- none".
template <typename T, typename Line>
void append_section(std::string& text, std::string_view heading, const std::vector<T>& items, size_t limit,
                    Line&& line) {
  // The heading is written for an empty list too, so the model sees that a category was checked
  // and had no findings.
  text += fmt::format("\n{}:\n", heading);
  // The limit may be zero as well as the list: the "Known pages" call passes the list's own size.
  if (items.empty() || limit == 0) text += kNone;
  for (size_t i = 0; i < items.size() && i < limit; ++i) text += line(items[i]);
}

std::string review_risk_line(const records::Block& block) {
  std::optional<records::VerificationStatus> verification;
  // A block without metadata leaves the status empty, and the formatter is given that empty
  // optional.
  if (block.meta) verification = block.meta->verification;
  // Content is trimmed before it is cut, so outer whitespace does not use up the 280 characters.
  // Line feeds are then flattened to keep the block on one line of the list.
  return fmt::format("- {} | page={} | line={} | verification={} | content={}\n", block.id, block.page_id,
                     block.src_line, records::diagnostic_option(verification),
                     flatten_line_feeds(truncate_text(trim_unicode_whitespace(block.content), kBlockContentChars)));
}

std::string context_text(const MaintenanceContext& context) {
  const records::WikiHealthReport& h = context.health;
  // These are full list sizes, while the sections below stop at their limits: with 60 dead
  // references the model reads dead_refs=60 and gets 40 lines.
  std::string text = fmt::format(
      "Health counts: dead_refs={} ambiguous_links={} duplicate_anchors={} unanchored_pages={} orphans={} "
      "flagged_blocks={} rejected_blocks={}\n",
      h.dead_refs.size(), h.ambiguous_links.size(), h.duplicate_anchors.size(), h.unanchored_pages.size(),
      h.orphans.size(), h.flagged_blocks.size(), h.rejected_blocks.size());
  append_section(text, "Dead refs", h.dead_refs, kListedDeadRefs, [](const records::DeadRef& ref) {
    return fmt::format("- {}:{} | kind={} | target={} | raw={}\n", ref.src_page, ref.src_line,
                       records::diagnostic_name(ref.kind), ref.target, flatten_line_feeds(ref.raw_text));
  });
  append_section(text, "Ambiguous links", h.ambiguous_links, kListedAmbiguousLinks,
                 [](const records::AmbiguousLink& link) {
                   return fmt::format("- {}:{} | target={} | candidates={} | raw={}\n", link.src_page, link.src_line,
                                      link.target, fmt::join(link.candidates, ", "), flatten_line_feeds(link.raw_text));
                 });
  append_section(text, "Duplicate anchors", h.duplicate_anchors, kListedDuplicateAnchors,
                 [](const records::DuplicateAnchor& anchor) {
                   // Collects each occurrence as page and line, giving text such as "pages/a.md:1,
                   // pages/b.md:2".
                   std::vector<std::string> places;
                   for (const records::AnchorLocation& at : anchor.locations) {
                     places.push_back(fmt::format("{}:{}", at.page, at.line));
                   }
                   return fmt::format("- {} | locations={}\n", anchor.id, fmt::join(places, ", "));
                 });
  append_section(text, "Unanchored pages", h.unanchored_pages, kListedUnanchoredPages, [](const records::Page& page) {
    return fmt::format("- {} | title={} | parse_error={}\n", page.id, page.title, page.parse_error.value_or(""));
  });
  // Flagged and rejected blocks share one section and one limit, flagged first: 30 flagged and 20
  // rejected blocks give lines for all 30 and for the first 10 rejected.
  std::vector<records::Block> risky = h.flagged_blocks;
  risky.insert(risky.end(), h.rejected_blocks.begin(), h.rejected_blocks.end());
  append_section(text, "Review-risk blocks", risky, kListedReviewRiskBlocks, review_risk_line);
  // No further limit is needed here, since gather_maintenance_context has already capped the list.
  append_section(text, "Known pages", context.pages, context.pages.size(),
                 [](const PageContext& page) { return page_context_line(page, kPageSummaryChars); });
  text += "\nKnown tags:\n";
  // Tags go on a single comma-separated line, which is why append_section, with its line per item,
  // is not used.
  text += context.tags.empty() ? std::string(kNone) : fmt::format("- {}\n", fmt::join(context.tags, ", "));
  return text;
}

// Normalises the texts of one recommendation and leaves its line number and confidence as they
// came. Lower-casing the issue type matters later: " Dead_Ref " must become "dead_ref" to be
// eligible for a rewrite.
LlmMaintenanceRecommendation clean_recommendation(LlmMaintenanceRecommendation r) {
  r.issue_type = base::ascii_lower(std::string(trim_unicode_whitespace(r.issue_type)));
  r.title = std::string(trim_unicode_whitespace(r.title));
  r.rationale = std::string(trim_unicode_whitespace(r.rationale));
  r.source_page = clean_optional_path(r.source_page);
  r.target = clean_optional_text(r.target);
  r.suggested_target = clean_optional_path(r.suggested_target);
  if (r.action) r.action = base::ascii_lower(std::string(trim_unicode_whitespace(*r.action)));
  return r;
}

}  // namespace

// Fails with the first error from the health report, the page list or the tags; no partly filled
// context is returned.
base::WikiResult<MaintenanceContext> gather_maintenance_context(const WikiIndex& wiki) {
  auto health = query::health_report(wiki);
  if (!health) return base::fail(std::move(health.error()));
  auto pages = query::list_pages(wiki);
  if (!pages) return base::fail(std::move(pages.error()));
  MaintenanceContext context;
  context.health = std::move(*health);
  // Pages past the cap are missing from the prompt and from the target check alike. A suggestion
  // that names one of them stays unresolved unless it matches a tag or a duplicate anchor, and so
  // leads to a manual review.
  for (size_t i = 0; i < pages->size() && i < kMaintenanceContextPages; ++i) {
    context.pages.push_back(load_page_context(wiki, (*pages)[i]));
  }
  auto tags = top_tags(wiki, kMaintenanceContextTags);
  if (!tags) return base::fail(std::move(tags.error()));
  context.tags = std::move(*tags);
  return context;
}

std::string build_maintenance_context(const records::WikiWorkflowTask& task,
                                      const std::optional<std::string>& instructions,
                                      const MaintenanceContext& context) {
  // The context is cut before it is inserted, so the requirements and the JSON schema are never
  // shortened. Braces in the title, instructions or context are harmless to the formatting because
  // they arrive as arguments; only the template has to double its own.
  return fmt::format(kMaintenancePromptTemplate, task.title, instructions.value_or(""),
                     truncate_text(context_text(context), kContextChars));
}

// Gives an error text when there is no JSON object, when it does not deserialize, or when the
// summary is blank. An empty list of recommendations is accepted.
tl::expected<records::LlmMaintenancePlan, std::string> parse_maintenance_plan(std::string_view reply) {
  auto object = find_json_object(reply);
  if (!object) return tl::unexpected(std::string("no JSON object found"));
  auto plan = records::deserialize_llm_maintenance_plan(*object);
  if (!plan) return tl::unexpected(plan.error().to_string());
  plan->summary = std::string(trim_unicode_whitespace(plan->summary));
  std::vector<LlmMaintenanceRecommendation> kept;
  for (LlmMaintenanceRecommendation& r : plan->recommendations) {
    // The cap counts kept entries, so those dropped for a blank title or rationale do not use it
    // up.
    if (kept.size() == kMaxMaintenanceRecommendations) break;
    LlmMaintenanceRecommendation cleaned = clean_recommendation(std::move(r));
    // Checked after trimming, so whitespace alone counts as blank. Operation numbers are given
    // later from the kept list: if the first entry is dropped, the second becomes number 1.
    if (cleaned.title.empty() || cleaned.rationale.empty()) continue;
    kept.push_back(std::move(cleaned));
  }
  plan->recommendations = std::move(kept);
  if (plan->summary.empty()) return tl::unexpected(std::string("summary is empty"));
  // The deserializer's result has a different error type, so the plan is moved out of it into this
  // function's own result.
  return std::move(*plan);
}

// Blocks while the model answers and calls it at most once; a failed or unusable reply is returned
// as an error, not tried again.
tl::expected<records::WikiWorkflowTask, std::string> plan_maintenance_with_llm(
    const WikiIndex& wiki, const records::WikiWorkflowTask& task, const std::optional<std::string>& instructions,
    const LlmCompletion& complete) {
  auto context = gather_maintenance_context(wiki);
  if (!context) return tl::unexpected(context.error().message());
  auto response =
      complete(LlmRequest{std::string(kMaintenanceSystemPrompt),
                          build_maintenance_context(task, instructions, *context), LlmRequestKind::MaintenancePlan});
  if (!response) return tl::unexpected(std::move(response.error()));
  auto parsed = parse_maintenance_plan(response->content);
  // The raw reply goes into the error text together with the parser's reason.
  if (!parsed) return tl::unexpected(invalid_plan_reply("maintenance plan", parsed.error(), response->content));
  auto plan = plan_from_llm_maintenance(task.plan, *parsed, *context, response->agent_session_id, response->model_id);
  if (!plan) return tl::unexpected(std::move(plan.error()));

  const records::WikiHealthReport& h = context->health;
  // The health counts come from the context gathered before the model was asked, and they are full
  // sizes, not the numbers of lines listed in the prompt.
  records::json::JsonValue details = records::json::JsonValue::object();
  details.set("agent_session_id", records::json::optional_string_to_json_value(response->agent_session_id));
  details.set("ambiguous_links", static_cast<uint64_t>(h.ambiguous_links.size()));
  details.set("dead_refs", static_cast<uint64_t>(h.dead_refs.size()));
  details.set("duplicate_anchors", static_cast<uint64_t>(h.duplicate_anchors.size()));
  details.set("model_id", records::json::optional_string_to_json_value(response->model_id));
  // Counts recommendations that survived cleaning, not operations: two anchor operations and three
  // recommendations store 3 here, while the plan holds 5.
  details.set("recommendations", static_cast<uint64_t>(parsed->recommendations.size()));
  details.set("unanchored_pages", static_cast<uint64_t>(h.unanchored_pages.size()));
  // Reached only with a complete plan.
  return store_model_plan(wiki, task, *plan, kMaintenancePlanReadyMessage, std::move(details));
}

}  // namespace core::index::llm_workflow
