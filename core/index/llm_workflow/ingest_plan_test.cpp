/*
 * Builds LlmIngestPlan values by hand, turns them into write-block operations with
 * plan_from_llm_ingest and compares the result with expected blocks. In a converted plan,
 * operation 0 is the source page entry and concept i (from 0) is operation i + 1, which is why the
 * tests ask plan_operation for index 1 to see the first concept. Payloads are compared after
 * payload_of has read them back, so the checks cover the serialised form too. The expected blocks
 * come from block, meta and heading_over, which share one source page, session and model with the
 * conversion calls.
 */
#include "core/index/llm_workflow/ingest_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/records/json/json_writer.h"
#include "core/records/write_block_op.h"

namespace core::index::llm_workflow {
namespace {

using records::BlockKind;
using records::LlmIngestClaim;
using records::LlmIngestConcept;
using records::LlmIngestPlan;
using records::WikiWorkflowOperation;
using records::WriteBlockOp;

// The session and model passed to the conversion are the same values meta() expects in each block,
// so a mix-up of the two arguments would show as a mismatch.
const std::optional<std::string> kSession = "s-1";
const std::optional<std::string> kModel = "m-1";

// The context with concepts/attention.md (its level-1 heading b-head) and
// concepts/plain.md (no level-1 heading) as the listed concept pages.
IngestPlannerContext context_with_known_pages() {
  IngestPlannerContext context;
  // The last value is the block id of the page's level-1 heading. It decides the shape of an
  // update: with an id the new paragraph is parented to that block, without one the update brings
  // its own heading.
  context.concept_pages = {{"concepts/attention.md", "Attention", "concept", "Notes.", "b-head"},
                           {"concepts/plain.md", "Plain", "concept", "Plain notes.", std::nullopt}};
  // The candidates stay default-constructed, as only their number shows in these tests: the plan
  // summary reads "using 3 similar candidates".
  context.candidates.resize(3);
  return context;
}

// A claim without a confidence keeps the optional empty, and its formatted line then has no
// confidence part at all.
LlmIngestClaim claim(std::string text, std::string locator, std::optional<float> confidence = std::nullopt) {
  return LlmIngestClaim{std::move(text), std::move(locator), confidence};
}

LlmIngestConcept concept_named(std::string title, std::optional<std::string> existing_page = std::nullopt) {
  LlmIngestConcept c;
  c.title = std::move(title);
  // Reads c.title because the parameter has already been moved from. "Topic" gives the summary
  // "Topic summary.".
  c.summary = c.title + " summary.";
  c.existing_page = std::move(existing_page);
  return c;
}

LlmIngestPlan plan_of(std::vector<LlmIngestConcept> concepts, std::vector<std::string> tags = {}) {
  LlmIngestPlan plan;
  plan.source_title = "Paper";
  plan.source_summary = "A grounded summary.";
  plan.tags = std::move(tags);
  plan.concepts = std::move(concepts);
  return plan;
}

// The metadata expected on a generated block. Only the locator and the confidence differ between
// blocks; the source document is fixed, so expectations built with it hold only for plans
// converted from pages/paper.md.
records::BlockMetaUpdate meta(std::string locator, float confidence) {
  records::BlockMetaUpdate m;
  m.source = records::Provenance::LlmGenerated;
  m.source_doc = "pages/paper.md";
  m.source_locator = std::move(locator);
  m.model_id = kModel;
  m.confidence = confidence;
  m.verification = records::VerificationStatus::Unreviewed;
  m.agent_session_id = kSession;
  return m;
}

// Converts the whole plan and returns one of its operations. A failed conversion or an index past
// the end gives a default operation, so callers need no check of their own before comparing.
WikiWorkflowOperation plan_operation(const LlmIngestPlan& plan, size_t index,
                                     const IngestPlannerContext& context = context_with_known_pages()) {
  auto made = plan_from_llm_ingest("pages/paper.md", plan, context, kSession, kModel);
  // EXPECT rather than ASSERT, since a fatal assertion returns void and cannot stand in a function
  // with a return value. The streamed error is evaluated only when the check fails.
  EXPECT_TRUE(made) << made.error();
  if (!made || index >= made->operations.size()) return {};
  return made->operations[index];
}

// A block write of the plan: position last, nothing else set.
WriteBlockOp block(std::string page, BlockKind kind, std::string content,
                   std::vector<records::json::StringPair> properties, records::BlockMetaUpdate block_meta) {
  WriteBlockOp op;
  op.page = std::move(page);
  op.kind = kind;
  op.content = std::move(content);
  op.properties = std::move(properties);
  op.meta = std::move(block_meta);
  return op;
}

// A heading of `level` over `child`.
WriteBlockOp heading_over(WriteBlockOp heading, uint8_t level, WriteBlockOp child) {
  // Replaces any children the heading had, so the result has exactly one child.
  heading.heading_level = level;
  heading.children = {std::move(child)};
  return heading;
}

// The payload of an operation read back as a block write.
WriteBlockOp payload_of(const WikiWorkflowOperation& op) {
  // Comparing the decoded block instead of the JSON text keeps the tests independent of member
  // order and number formatting. An unreadable payload is reported here and yields an empty block.
  auto read = records::deserialize_write_block_op(op.payload);
  EXPECT_TRUE(read) << read.error().to_string();
  return read ? *read : WriteBlockOp{};
}

// An existing page whose title heading is known gets a bare paragraph placed under that heading,
// with no new heading of its own.
TEST(IngestPlanTest, SourceEntryAndConceptParagraphUnderAKnownHeading) {
  // Given without ".md", the page still resolves to the listed concepts/attention.md.
  LlmIngestConcept attention = concept_named("Attention", "concepts/attention");
  attention.summary = "Attention lets a model weigh tokens.";
  // The claim's 0.8 appears only in the claim line. The concept sets no confidence of its own, so
  // its block metadata falls back to 0.65.
  attention.claims = {claim("Attention weighs tokens", "section 2", 0.8f)};
  attention.tags = {"nlp"};
  LlmIngestPlan plan = plan_of({attention}, {"ml"});
  auto made = plan_from_llm_ingest("pages/paper.md", plan, context_with_known_pages(), kSession, kModel);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->summary,
            "LLM extracted 1 concepts from pages/paper.md using 3 similar candidates. Review the generated source and "
            "concept operations before applying.");
  EXPECT_EQ(made->warnings,
            std::vector<std::string>{"LLM-generated concept extraction should be reviewed before approval."});
  ASSERT_EQ(made->operations.size(), 2u);

  const WikiWorkflowOperation& source = made->operations[0];
  EXPECT_EQ(source.id, "llm-source-summary");
  EXPECT_EQ(source.action, "write-block");
  EXPECT_EQ(source.title, "Create or extend sources/paper.md");
  EXPECT_EQ(source.description, "Create a source page entry grounded in the imported raw Markdown.");
  EXPECT_TRUE(source.requires_confirmation);
  EXPECT_EQ(source.status, records::WikiWorkflowStepStatus::Pending);
  EXPECT_FALSE(source.result || source.error);
  // The source entry carries the plan's tag but not the concept's: "#ml" is there and "#nlp" is
  // not. Links drop the ".md" ending.
  WriteBlockOp summary = block("sources/paper.md", BlockKind::Paragraph,
                               "A grounded summary.\n\nRelated concepts: [[concepts/attention]]\n\n#ml",
                               {{"source_doc", "pages/paper.md"}, {"source_locator", "LLM source summary"}},
                               meta("LLM source summary", 0.7f));
  // The heading names its locator in the metadata only, while the paragraph below it has it as a
  // property as well.
  WriteBlockOp title =
      block("sources/paper.md", BlockKind::Heading, "Paper",
            {{"source_doc", "pages/paper.md"}, {"status", "llm-planned"}}, meta("LLM source title", 0.7f));
  EXPECT_EQ(payload_of(source), heading_over(title, 1, summary));

  const WikiWorkflowOperation& known = made->operations[1];
  EXPECT_EQ(known.id, "llm-concept-1");
  EXPECT_EQ(known.title, "Extend existing concepts/attention.md");
  EXPECT_EQ(known.description, "Add source-grounded notes to an existing concept instead of creating a duplicate.");
  // The parts are joined by blank lines, with the tags last and the concept's own tag before the
  // plan's. As there is no heading to hold them, source, status and ingest_action sit on the
  // paragraph, ahead of the two source properties. The concept has no action, and because its page
  // resolved, the action becomes "extend_existing".
  WriteBlockOp paragraph = block("concepts/attention.md", BlockKind::Paragraph,
                                 "Attention lets a model weigh tokens.\n\n"
                                 "Claims:\n"
                                 "- Attention weighs tokens (section 2, confidence 0.80)\n\n"
                                 "Imported update for existing concept: [[pages/paper]]\n\n"
                                 "Supporting source: [[sources/paper]]\n\n"
                                 "#nlp #ml",
                                 {{"source", "[[sources/paper]]"},
                                  {"status", "llm-extended"},
                                  {"ingest_action", "extend_existing"},
                                  {"source_doc", "pages/paper.md"},
                                  {"source_locator", "section 2"}},
                                 meta("section 2", 0.65f));
  // The parent is the heading id that the context lists for the page.
  paragraph.parent = "b-head";
  EXPECT_EQ(payload_of(known), paragraph);
  // Payload members in byte order of their keys, confidences widened.
  EXPECT_NE(records::json::to_json_text(known.payload, records::json::JsonStyle::Compact)
                .find(R"("meta":{"agent_session_id":"s-1","clear_review_note":false,"confidence":0.6499999761581421,)"),
            std::string::npos);
}

// Covers the two shapes that need a heading: a section added to a listed page without a title
// heading, and the start of a page for a new concept.
TEST(IngestPlanTest, KnownPageWithoutTitleHeadingAndNewPagesGetAHeading) {
  LlmIngestConcept plain = concept_named("Plain Things", "concepts/plain.md");
  // The given page is not among the context's concept pages, so it does not resolve and the
  // concept counts as new. Its target comes from the title: "Self Attention" gives
  // concepts/self-attention.md, here the same path.
  LlmIngestConcept fresh = concept_named("Self Attention", "concepts/self-attention.md");  // exists? not listed
  LlmIngestPlan plan = plan_of({plain, fresh});

  WikiWorkflowOperation known = plan_operation(plan, 1);
  EXPECT_EQ(known.title, "Extend existing concepts/plain.md");
  // With a heading present the properties are split: the paragraph keeps source_doc and
  // source_locator, the heading takes source, status and ingest_action. With no claims to take a
  // locator from, the default "LLM concept extraction" is used.
  WriteBlockOp known_text = block("concepts/plain.md", BlockKind::Paragraph,
                                  "Plain Things summary.\n\nImported update for existing concept: [[pages/paper]]\n\n"
                                  "Supporting source: [[sources/paper]]",
                                  {{"source_doc", "pages/paper.md"}, {"source_locator", "LLM concept extraction"}},
                                  meta("LLM concept extraction", 0.65f));
  // The heading text is built from the plan's source title, "Paper", not from the concept's title.
  WriteBlockOp known_heading =
      block("concepts/plain.md", BlockKind::Heading, "Imported update from Paper",
            {{"source", "[[sources/paper]]"}, {"status", "llm-extended"}, {"ingest_action", "extend_existing"}},
            meta("LLM concept extraction", 0.65f));
  // Level 2, because this is a section within an existing page; the created page below starts at
  // level 1.
  EXPECT_EQ(payload_of(known), heading_over(known_heading, 2, known_text));

  WikiWorkflowOperation created = plan_operation(plan, 2);
  EXPECT_EQ(created.id, "llm-concept-2");
  EXPECT_EQ(created.title, "Create or extend concepts/self-attention.md");
  EXPECT_EQ(created.description, "Create a reusable concept seed that an agent can refine with more specific claims.");
  WriteBlockOp heading = payload_of(created);
  EXPECT_EQ(heading.content, "Self Attention");
  EXPECT_EQ(heading.heading_level, 1);
  EXPECT_EQ(heading.properties,
            (std::vector<records::json::StringPair>{
                {"source", "[[sources/paper]]"}, {"status", "llm-draft"}, {"ingest_action", "create"}}));
  ASSERT_EQ(heading.children.size(), 1u);
  // A new page has no "Imported update for existing concept" part; that line belongs to extended
  // pages.
  EXPECT_EQ(heading.children[0].content, "Self Attention summary.\n\nSupporting source: [[sources/paper]]");

  // The source entry links both targets.
  EXPECT_EQ(payload_of(plan_operation(plan, 0)).children.at(0).content,
            "A grounded summary.\n\nRelated concepts: [[concepts/plain]], [[concepts/self-attention]]");
}

// Shows how one concept's optional fields end up in the heading's properties and in the metadata
// of both blocks.
TEST(IngestPlanTest, ActionLocatorAndConfidenceOfAConcept) {
  struct Case {
    std::optional<std::string> action;
    std::vector<LlmIngestClaim> claims;
    std::optional<float> confidence;
    std::string ingest_action;
    std::string locator;
    float meta_confidence;
  };
  const Case cases[] = {
      {"link_existing", {claim("c", "line 3")}, 1.4f, "link_existing", "line 3", 1.0f},
      {"", {claim("c", "")}, -0.3f, "", "LLM concept extraction", 0.0f},
      {std::nullopt, {claim("c", " "), claim("d", "line 9")}, std::nullopt, "create", "LLM concept extraction", 0.65f},
      {std::nullopt, {}, 0.5f, "create", "LLM concept extraction", 0.5f},
  };
  for (const Case& c : cases) {
    LlmIngestConcept concept_record = concept_named("Topic");
    concept_record.action = c.action;
    concept_record.claims = c.claims;
    concept_record.confidence = c.confidence;
    WriteBlockOp heading = payload_of(plan_operation(plan_of({concept_record}), 1));
    // Property positions are fixed: ingest_action is third on the heading, after source and
    // status, and source_locator is second on the paragraph, after source_doc.
    EXPECT_EQ(heading.properties.at(2), (records::json::StringPair{"ingest_action", c.ingest_action}));
    ASSERT_EQ(heading.children.size(), 1u);
    EXPECT_EQ(heading.children[0].properties.at(1), (records::json::StringPair{"source_locator", c.locator}));
    EXPECT_EQ(heading.meta->confidence, c.meta_confidence);
    EXPECT_EQ(heading.children[0].meta->source_locator, c.locator);
  }
}

TEST(IngestPlanTest, ClaimLinesAndTagLabels) {
  // Confidence is clamped and printed with two decimals, so 1.7 gives 1.00 and -2.0 gives 0.00. An
  // empty locator reads "imported document".
  EXPECT_EQ(format_claim_lines(
                {claim("A", "section 2", 0.8f), claim("B", ""), claim("C", "line 1", 1.7f), claim("D", "p. 4", -2.0f)}),
            (std::vector<std::string>{"- A (section 2, confidence 0.80)", "- B (imported document)",
                                      "- C (line 1, confidence 1.00)", "- D (p. 4, confidence 0.00)"}));
  EXPECT_EQ(format_tag_labels({"ml", "a/b"}), (std::vector<std::string>{"#ml", "#a/b"}));

  // Concept tags first, then the plan's, normalised and without repeats.
  LlmIngestConcept tagged = concept_named("Topic");
  // "ML" becomes "ml", so the plan's own "ml" is a repeat and only its "y" is added, giving #ml #x
  // #y.
  tagged.tags = {"ML", "x"};
  std::string text = payload_of(plan_operation(plan_of({tagged}, {"ml", "y"}), 1)).children.at(0).content;
  EXPECT_TRUE(text.ends_with("\n\n#ml #x #y")) << text;
}

TEST(IngestPlanTest, ExistingPagesResolveOnlyToListedConceptPages) {
  const IngestPlannerContext context = context_with_known_pages();
  // Surrounding blanks and a missing ".md" are forgiven, but letter case is not:
  // "concepts/Attention.md" stays unresolved. An unlisted, blank or absent page gives no result,
  // and the concept is then treated as new.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"concepts/attention", "concepts/attention.md"},
      {" concepts/attention.md ", "concepts/attention.md"},
      {"concepts/Attention.md", std::nullopt},
      {"concepts/other.md", std::nullopt},
      {"  ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [given, resolved] : cases) {
    EXPECT_EQ(resolve_existing_page(concept_named("T", given), context), resolved) << given.value_or("<none>");
  }
  // A resolved concept links to its page, any other to the slug of its title. In "Odd: Name!" the
  // colon and space together become one hyphen and the final mark leaves none, giving odd-name.
  EXPECT_EQ(
      related_concept_links(plan_of({concept_named("T", "concepts/plain"), concept_named("Odd: Name!")}), context),
      (std::vector<std::string>{"[[concepts/plain]]", "[[concepts/odd-name]]"}));
}

// Concepts are not merged by target: both titles give the same page and thus the same operation
// title, but each keeps its own numbered id. The empty context also shows that no listed pages are
// needed.
TEST(IngestPlanTest, SameSlugTwiceAndRefusedTargets) {
  auto made =
      plan_from_llm_ingest("pages/paper.md", plan_of({concept_named("Deep Learning"), concept_named("deep learning")}),
                           {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->operations.size(), 3u);
  EXPECT_EQ(made->operations[1].title, made->operations[2].title);
  EXPECT_EQ(made->operations[2].id, "llm-concept-2");
  // A missing model id stays missing in the metadata after the round trip.
  EXPECT_EQ(payload_of(made->operations[1]).meta->model_id, std::nullopt);

  // A listed page that the page-path check refuses ends the conversion.
  IngestPlannerContext odd;
  // The page must be listed for the check to be reached, since an unlisted one would not resolve
  // and the title would give the target instead.
  odd.concept_pages = {{"../outside.md", "Outside", "concept", "", std::nullopt}};
  auto refused =
      plan_from_llm_ingest("pages/paper.md", plan_of({concept_named("X", "../outside.md")}), odd, kSession, kModel);
  // One refused target fails the whole conversion; the source entry is not returned on its own.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "other: invalid page path: ../outside.md");
}

// The fallback wording depends on the exact model id: "local-fallback-2" and a missing id both get
// the LLM texts.
TEST(IngestPlanTest, LocalFallbackTexts) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"local-fallback",
       "Local fallback generated 1 conservative concept seeds from pages/paper.md using 0 similar candidates. "
       "Configure an OpenAI-compatible LLM for richer extraction."},
      {"local-fallback-2",
       "LLM extracted 1 concepts from pages/paper.md using 0 similar candidates. Review the generated source and "
       "concept operations before applying."},
      {std::nullopt,
       "LLM extracted 1 concepts from pages/paper.md using 0 similar candidates. Review the generated source and "
       "concept operations before applying."},
  };
  for (const auto& [model, summary] : cases) {
    auto made = plan_from_llm_ingest("pages/paper.md", plan_of({concept_named("T")}), {}, kSession, model);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->summary, summary);
    // An empty optional compares unequal to the string, so the case without a model expects the
    // LLM warning.
    EXPECT_EQ(made->warnings.at(0),
              model == "local-fallback"
                  ? "Local fallback concept seeds are conservative and should be reviewed before approval."
                  : "LLM-generated concept extraction should be reviewed before approval.");
  }
}

}  // namespace
}  // namespace core::index::llm_workflow
