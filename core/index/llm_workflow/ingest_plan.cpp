/*
 * Builds the write-block operations for a model's ingest plan, first the entry for the source and
 * then one entry per concept in plan order. Each target page is worked out and checked before its
 * operation is built, and the first refused target ends the whole call with an error. Whether a
 * target is among the context's concept pages decides the shape of the concept's entry, its status
 * and its wording. The same target rule feeds the links in the source entry, so those links and
 * the concept operations agree. Everything is computed from the arguments and returned by value.
 */
#include "core/index/llm_workflow/ingest_plan.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/utf8.h"
#include "core/index/llm_workflow/planner_text.h"
#include "core/index/workflow/ingest_workflow.h"
#include "core/records/write_block_op.h"
#include "core/wiki_root.h"

namespace core::index::llm_workflow {
namespace {

using records::BlockKind;
using records::LlmIngestConcept;
using records::LlmIngestPlan;
using records::WikiWorkflowOperation;
using records::WriteBlockOp;

constexpr float kSourceConfidence = 0.7f;
// Used only when the model gives a concept no confidence; the source entry uses the fixed value
// above in both of its blocks.
constexpr float kDefaultConceptConfidence = 0.65f;
// A plan has exactly one source operation, so its id needs no number, while concept ids are
// numbered from 1.
constexpr std::string_view kSourceOperationId = "llm-source-summary";
constexpr std::string_view kSourceDescription = "Create a source page entry grounded in the imported raw Markdown.";
constexpr std::string_view kKnownConceptDescription =
    "Add source-grounded notes to an existing concept instead of creating a duplicate.";
constexpr std::string_view kNewConceptDescription =
    "Create a reusable concept seed that an agent can refine with more specific claims.";
constexpr std::string_view kMdSuffix = ".md";

// The provenance shared by every block of the plan; the locator and the
// confidence vary by block.
struct Provenance {
  // This view and the references below borrow the arguments of plan_from_llm_ingest, so an
  // instance must not outlive that call.
  std::string_view source_page;
  const std::optional<std::string>& agent_session_id;
  const std::optional<std::string>& model_id;

  // Copies the shared ids, since one instance serves many blocks, and moves only the locator,
  // which belongs to this block. The returned record owns its strings and can outlive the borrowed
  // arguments.
  records::BlockMetaUpdate meta(std::string locator, float confidence) const {
    records::BlockMetaUpdate meta;
    meta.source = records::Provenance::LlmGenerated;
    meta.source_doc = std::string(source_page);
    meta.source_locator = std::move(locator);
    meta.model_id = model_id;
    meta.confidence = confidence;
    meta.verification = records::VerificationStatus::Unreviewed;
    meta.agent_session_id = agent_session_id;
    return meta;
  }
};

// A page id without its trailing ".md" (every one of them).
std::string_view page_stem(std::string_view page_id) {
  while (page_id.ends_with(kMdSuffix)) page_id.remove_suffix(kMdSuffix.size());
  // The result points into the caller's text, so that text must stay alive while it is used.
  // "a.md.md" gives "a".
  return page_id;
}

// For example "concepts/a.md" becomes "[[concepts/a]]".
std::string wiki_link(std::string_view page_id) { return fmt::format("[[{}]]", page_stem(page_id)); }

using base::is_blank;

float clamp_confidence(float confidence) { return std::clamp(confidence, 0.0f, 1.0f); }

// The page that receives the concept's entry.
std::string concept_target(const LlmIngestConcept& concept_record, const IngestPlannerContext& context) {
  // A listed page named by the model wins over the title. A name that is missing, blank or not
  // listed is no error: the concept falls back to the page derived from its title.
  if (auto existing = resolve_existing_page(concept_record, context)) return std::move(*existing);
  return fmt::format("concepts/{}.md", workflow::slugify(concept_record.title));
}

// The pointer refers to an element of the context's own vector, so it holds only while the context
// is alive and unchanged. Ids are compared exactly, and null means the page is not listed.
const PageContext* listed_concept_page(std::string_view page_id, const IngestPlannerContext& context) {
  auto found = std::find_if(context.concept_pages.begin(), context.concept_pages.end(),
                            [&](const PageContext& page) { return page.id == page_id; });
  return found == context.concept_pages.end() ? nullptr : &*found;
}

// A block appended last under `parent` (the top level when absent).
WriteBlockOp block(std::string page, std::optional<std::string> parent, BlockKind kind, std::string content,
                   std::vector<records::json::StringPair> properties, records::BlockMetaUpdate meta) {
  WriteBlockOp op;
  op.page = std::move(page);
  op.parent = std::move(parent);
  op.position = records::InsertPos::last();
  op.kind = kind;
  op.content = std::move(content);
  op.properties = std::move(properties);
  op.meta = std::move(meta);
  return op;
}

// The heading itself goes to the top level of the page. The child is nested through the children
// list, so callers build it without a parent and both travel in a single operation.
WriteBlockOp heading(std::string page, uint8_t level, std::string content,
                     std::vector<records::json::StringPair> properties, records::BlockMetaUpdate meta,
                     WriteBlockOp child) {
  WriteBlockOp op = block(std::move(page), std::nullopt, BlockKind::Heading, std::move(content), std::move(properties),
                          std::move(meta));
  op.heading_level = level;
  op.children.push_back(std::move(child));
  return op;
}

WikiWorkflowOperation write_block_operation(std::string id, std::string title, std::string_view description,
                                            const WriteBlockOp& payload) {
  WikiWorkflowOperation op;
  op.id = std::move(id);
  op.action = "write-block";
  op.title = std::move(title);
  op.description = std::string(description);
  op.payload = records::write_block_op_to_json_value(payload);
  // Set on each operation built here, for the source as well as the concepts, so none is marked as
  // free to run without confirmation.
  op.requires_confirmation = true;
  return op;
}

// The blank line between parts makes them separate Markdown paragraphs, though they stay the
// content of a single block.
std::string join_parts(const std::vector<std::string>& parts) { return fmt::format("{}", fmt::join(parts, "\n\n")); }

std::string tag_line(const std::vector<std::string>& tags) {
  return fmt::format("{}", fmt::join(format_tag_labels(tags), " "));
}

WikiWorkflowOperation source_operation(const LlmIngestPlan& plan, const IngestPlannerContext& context,
                                       const std::string& source_target, const Provenance& provenance) {
  std::vector<std::string> parts = {
      plan.source_summary, fmt::format("Related concepts: {}", fmt::join(related_concept_links(plan, context), ", "))};
  if (!plan.tags.empty()) parts.push_back(tag_line(normalize_tags(plan.tags)));
  const std::string source_page(provenance.source_page);

  // Built before the heading because the heading takes it over as its child. The locator appears
  // twice, as a visible property and in the provenance, and both must say the same.
  WriteBlockOp summary = block(source_target, std::nullopt, BlockKind::Paragraph, join_parts(parts),
                               {{"source_doc", source_page}, {"source_locator", "LLM source summary"}},
                               provenance.meta("LLM source summary", kSourceConfidence));
  WriteBlockOp title =
      heading(source_target, 1, plan.source_title, {{"source_doc", source_page}, {"status", "llm-planned"}},
              provenance.meta("LLM source title", kSourceConfidence), std::move(summary));
  return write_block_operation(std::string(kSourceOperationId), fmt::format("Create or extend {}", source_target),
                               kSourceDescription, title);
}

// Here n is the concept's 1-based position, which makes the operation id unique within the plan,
// and known is null when the target is not a listed concept page.
WikiWorkflowOperation concept_operation(size_t n, const LlmIngestConcept& concept_record, const LlmIngestPlan& plan,
                                        const std::string& target, const PageContext* known,
                                        const std::string& source_target, const Provenance& provenance) {
  // The model's action is recorded as given and affects nothing but the ingest_action property. A
  // concept marked "create" whose target is listed is still written as an extension, because known
  // decides the layout.
  const std::string action =
      concept_record.action ? *concept_record.action : std::string(known ? "extend_existing" : "create");
  // Only the first claim is consulted. If its locator is blank, the general text is used even when
  // a later claim has a locator.
  const std::string locator = !concept_record.claims.empty() && !is_blank(concept_record.claims.front().source_locator)
                                  ? concept_record.claims.front().source_locator
                                  : std::string("LLM concept extraction");
  // An absent value becomes 0.65, while one outside the range is pulled to its edge, so 1.4 is
  // recorded as 1.0.
  const float confidence = clamp_confidence(concept_record.confidence.value_or(kDefaultConceptConfidence));
  // Works on a copy because the plan is read-only and its tags are added to each concept in turn;
  // the concept's own tags come first.
  std::vector<std::string> merged_tags = concept_record.tags;
  merged_tags.insert(merged_tags.end(), plan.tags.begin(), plan.tags.end());
  merged_tags = normalize_tags(merged_tags);

  std::vector<std::string> parts;
  // Empty pieces are left out entirely, otherwise joining would leave stray blank lines in the
  // text.
  if (!concept_record.summary.empty()) parts.push_back(concept_record.summary);
  if (!concept_record.claims.empty()) {
    parts.push_back(fmt::format("Claims:\n{}", fmt::join(format_claim_lines(concept_record.claims), "\n")));
  }
  // This link leads to the imported page, whereas the supporting source below is the page that the
  // source operation writes under sources/.
  if (known) {
    parts.push_back(fmt::format("Imported update for existing concept: {}", wiki_link(provenance.source_page)));
  }
  parts.push_back(fmt::format("Supporting source: {}", wiki_link(source_target)));
  if (!merged_tags.empty()) parts.push_back(tag_line(merged_tags));
  std::string text = join_parts(parts);

  const std::string source_link = wiki_link(source_target);
  const std::string status = known ? "llm-extended" : "llm-draft";
  const std::string source_page(provenance.source_page);
  WriteBlockOp payload;
  // There are three layouts. A known page with a heading gets a paragraph under that heading. A
  // known page without one gets a level 2 heading at the top level, with the paragraph as its
  // child. A new page gets a level 1 heading that carries the concept's title.
  if (known && known->heading_block_id) {
    // With no heading of its own, this paragraph has to carry all five properties; in the other
    // layouts they are split between the heading and its child.
    payload = block(target, known->heading_block_id, BlockKind::Paragraph, std::move(text),
                    {{"source", source_link},
                     {"status", status},
                     {"ingest_action", action},
                     {"source_doc", source_page},
                     {"source_locator", locator}},
                    provenance.meta(locator, confidence));
  } else {
    WriteBlockOp child =
        block(target, std::nullopt, BlockKind::Paragraph, std::move(text),
              {{"source_doc", source_page}, {"source_locator", locator}}, provenance.meta(locator, confidence));
    // The heading names the source on a known page, so updates from differently titled sources can
    // be told apart there.
    payload = heading(target, known ? 2 : 1,
                      known ? fmt::format("Imported update from {}", plan.source_title) : concept_record.title,
                      {{"source", source_link}, {"status", status}, {"ingest_action", action}},
                      provenance.meta(locator, confidence), std::move(child));
  }
  std::string title = known ? fmt::format("Extend existing {}", target) : fmt::format("Create or extend {}", target);
  return write_block_operation(fmt::format("llm-concept-{}", n), std::move(title),
                               known ? kKnownConceptDescription : kNewConceptDescription, payload);
}

}  // namespace

std::optional<std::string> resolve_existing_page(const LlmIngestConcept& concept_record,
                                                 const IngestPlannerContext& context) {
  if (!concept_record.existing_page) return std::nullopt;
  // The name is free text from the model, so surrounding whitespace is removed before the suffix
  // is tested; otherwise "concepts/a.md " would gain a second suffix.
  std::string page(base::trim_unicode_whitespace(*concept_record.existing_page));
  if (page.empty()) return std::nullopt;
  if (!page.ends_with(kMdSuffix)) page += kMdSuffix;
  // A page missing from the context counts as unknown even if the wiki has it, for instance one
  // past the 30 listed or the source page itself.
  if (listed_concept_page(page, context) == nullptr) return std::nullopt;
  return page;
}

std::vector<std::string> format_claim_lines(const std::vector<records::LlmIngestClaim>& claims) {
  std::vector<std::string> lines;
  for (const records::LlmIngestClaim& claim : claims) {
    // The leading comma belongs to this piece, so a claim without a confidence leaves no dangling
    // separator. For example, locator "p. 2" with 0.8 gives "(p. 2, confidence 0.80)".
    std::string confidence =
        claim.confidence ? fmt::format(", confidence {:.2f}", clamp_confidence(*claim.confidence)) : std::string();
    lines.push_back(fmt::format("- {} ({}{})", claim.text,
                                claim.source_locator.empty() ? "imported document" : claim.source_locator, confidence));
  }
  return lines;
}

std::vector<std::string> related_concept_links(const LlmIngestPlan& plan, const IngestPlannerContext& context) {
  std::vector<std::string> links;
  for (const LlmIngestConcept& concept_record : plan.concepts) {
    // Uses the same target rule as the operations, so a link names the page its concept is written
    // to. Concepts that share a target each produce a link; repeats are kept.
    links.push_back(wiki_link(concept_target(concept_record, context)));
  }
  return links;
}

std::vector<std::string> format_tag_labels(const std::vector<std::string>& tags) {
  std::vector<std::string> labels;
  for (const std::string& tag : tags) labels.push_back("#" + tag);
  return labels;
}

tl::expected<records::WikiWorkflowPlan, std::string> plan_from_llm_ingest(
    std::string_view source_page, const LlmIngestPlan& plan, const IngestPlannerContext& context,
    const std::optional<std::string>& agent_session_id, const std::optional<std::string>& model_id) {
  const Provenance provenance{source_page, agent_session_id, model_id};
  // The page follows the source's title, not the id of the imported page, so imports whose titles
  // give the same slug add to one page.
  const std::string source_target = fmt::format("sources/{}.md", workflow::slugify(plan.source_title));
  if (auto valid = validate_page_path(source_target); !valid) return tl::unexpected(valid.error().message());

  records::WikiWorkflowPlan out;
  out.operations.push_back(source_operation(plan, context, source_target, provenance));
  // A refusal in a later round also discards the operations already collected, since they live
  // only in the local plan.
  for (size_t i = 0; i < plan.concepts.size(); ++i) {
    const LlmIngestConcept& concept_record = plan.concepts[i];
    const std::string target = concept_target(concept_record, context);
    if (auto valid = validate_page_path(target); !valid) return tl::unexpected(valid.error().message());
    // The lookup is repeated on the final target, because a page derived from the title may also
    // be a listed one. Such a concept is treated as known although the model named no existing
    // page.
    out.operations.push_back(concept_operation(i + 1, concept_record, plan, target,
                                               listed_concept_page(target, context), source_target, provenance));
  }

  // An absent model id compares unequal, so such a plan gets the wording for a model's extraction.
  if (model_id == kLocalFallbackModelId) {
    out.summary = fmt::format(
        "Local fallback generated {} conservative concept seeds from {} using {} similar candidates. Configure an "
        "OpenAI-compatible LLM for richer extraction.",
        plan.concepts.size(), source_page, context.candidates.size());
    out.warnings = {"Local fallback concept seeds are conservative and should be reviewed before approval."};
  } else {
    // The candidate number is how many the context offered, not how many the model drew on.
    out.summary = fmt::format(
        "LLM extracted {} concepts from {} using {} similar candidates. Review the generated source and concept "
        "operations before applying.",
        plan.concepts.size(), source_page, context.candidates.size());
    out.warnings = {"LLM-generated concept extraction should be reviewed before approval."};
  }
  return out;
}

}  // namespace core::index::llm_workflow
