/*
 * Checks the conversion of recommendations into workflow operations without an index or a model,
 * using hand-built recommendations and one fixed context. Tests that expect success and need only
 * the operations go through operations_for; those that look at the summary, the warnings or an
 * error call plan_from_llm_maintenance directly. Texts and payloads are compared in full because
 * they end up in stored plans, so a change of wording is meant to fail here.
 */
#include "core/index/llm_workflow/maintenance_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/index/workflow/workflow_test_util.h"
#include "core/records/json/json_writer.h"

namespace core::index::llm_workflow {
namespace {

using records::LlmMaintenancePlan;
using records::LlmMaintenanceRecommendation;
using records::WikiWorkflowOperation;
using records::json::JsonValue;
using workflow::test_util::pending_op;

// The two ids have the same type, so their different values let the payload checks notice swapped
// arguments.
const std::optional<std::string> kSession = "s-1";
const std::optional<std::string> kModel = "m-1";

// Known: the pages pages/new-page.md and pages/a.md, the tag "ml" and the
// duplicate anchor b-Dup12345; findings: two dead references and one orphan.
MaintenanceContext known_context() {
  MaintenanceContext context;
  // Only the page ids take part in resolving a target; the other members are filler.
  context.pages = {{"pages/a.md", "A", "page", "", std::nullopt},
                   {"pages/new-page.md", "New", "page", "", std::nullopt}};
  context.tags = {"ml"};
  // The anchor also occurs in pages/b.md, but that page is not in the page list, so "pages/b.md"
  // is not a known target.
  context.health.duplicate_anchors = {{"b-Dup12345", {{"pages/a.md", 1}, {"pages/b.md", 2}}}};
  // Default-made findings are enough because only the list sizes are read. Two dead references,
  // one orphan and one duplicate anchor give the 4 findings that the summaries below mention.
  context.health.dead_refs.resize(2);
  context.health.orphans.resize(1);
  return context;
}

// Source page, source line and action stay unset, so descriptions have no "Source" part unless a
// test fills in the page.
LlmMaintenanceRecommendation recommendation(std::string issue_type, std::optional<std::string> target = std::nullopt,
                                            std::optional<std::string> suggestion = std::nullopt,
                                            std::optional<float> confidence = std::nullopt) {
  LlmMaintenanceRecommendation r;
  r.issue_type = std::move(issue_type);
  r.title = "Fix it";
  r.rationale = "Because.";
  r.target = std::move(target);
  r.suggested_target = std::move(suggestion);
  r.confidence = confidence;
  return r;
}

// Runs the conversion with the shared context and ids and hands back only the operations.
std::vector<WikiWorkflowOperation> operations_for(std::vector<LlmMaintenanceRecommendation> recommendations,
                                                  const records::WikiWorkflowPlan& task_plan = {}) {
  LlmMaintenancePlan plan{"summary", std::move(recommendations)};
  auto made = plan_from_llm_maintenance(task_plan, plan, known_context(), kSession, kModel);
  // ASSERT_TRUE would not compile in a function that returns a value, so a failure is recorded
  // here and an empty list returned. The callers' size assertions then stop them before they index
  // into it. The error is read only when the expectation fails.
  EXPECT_TRUE(made) << made.error();
  return made ? made->operations : std::vector<WikiWorkflowOperation>{};
}

// One line of text lets a whole payload be compared at once, which also catches an unexpected
// extra member. The expected texts list members alphabetically, not in the order they were set.
std::string compact(const JsonValue& value) {
  return records::json::to_json_text(value, records::json::JsonStyle::Compact);
}

// An "organization" issue cannot become a rewrite, and its 0.5 confidence is below the threshold
// as well. The session and model ids differ from the shared ones and must show up in the payload.
TEST(LlmMaintenancePlanTest, TheFallbackReplyBecomesOneManualReview) {
  LlmMaintenanceRecommendation fallback;
  fallback.issue_type = "organization";
  fallback.title = "Review Wiki health report";
  fallback.rationale = "Review everything.";
  fallback.action = "manual";
  fallback.confidence = 0.5f;
  auto made = plan_from_llm_maintenance({}, {"conservative", {fallback}}, known_context(), "cli-local-fallback",
                                        "local-fallback");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->summary,
            "LLM prepared 1 maintenance operations from 4 health findings. Review suggested fixes before applying.");
  EXPECT_EQ(made->warnings, std::vector<std::string>{"LLM maintenance may include confirmed rewrite-ref operations, "
                                                     "but every operation still requires workflow approval before "
                                                     "applying."});
  ASSERT_EQ(made->operations.size(), 1u);
  const WikiWorkflowOperation& op = made->operations[0];
  EXPECT_EQ(op.id, "llm-maintenance-1");
  EXPECT_EQ(op.action, "manual");
  // The "Review " prefix is added whatever the title says, so a title that already starts with the
  // word has it twice.
  EXPECT_EQ(op.title, "Review Review Wiki health report");
  EXPECT_EQ(op.description, "Issue type: organization. Confidence: 0.50. Rationale: Review everything.");
  // Source, target and suggestion were never set and must appear as null, not be missing.
  EXPECT_EQ(compact(op.payload),
            R"({"agent_session_id":"cli-local-fallback","confidence":0.5,"issue_type":"organization",)"
            R"("model_id":"local-fallback","source_line":null,"source_page":null,"suggested_target":null,)"
            R"("target":null})");
  EXPECT_TRUE(op.requires_confirmation);
  EXPECT_EQ(op.status, records::WikiWorkflowStepStatus::Pending);
  EXPECT_FALSE(op.result || op.error);
}

// Pins the threshold from both sides: 0.8 is enough because only smaller values are turned down,
// and 0.79 is not. The two recommendations are otherwise identical.
TEST(LlmMaintenancePlanTest, AConfidentSuggestionOntoAKnownTargetIsARewrite) {
  LlmMaintenanceRecommendation dead = recommendation("dead_ref", "Old Page", "[[pages/new-page]]", 0.8f);
  dead.source_page = "pages/a.md";
  dead.source_line = 4;
  LlmMaintenanceRecommendation unsure = dead;
  unsure.confidence = 0.79f;
  auto ops = operations_for({dead, unsure});
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].id, "llm-rewrite-ref-1");
  EXPECT_EQ(ops[0].action, "rewrite-ref");
  // The brackets of the suggestion are kept in the title and in "to", although they were ignored
  // when looking up the page.
  EXPECT_EQ(ops[0].title, "Rewrite ref Old Page to [[pages/new-page]]");
  EXPECT_EQ(ops[0].description,
            "Issue type: dead_ref. Source: pages/a.md:4. Current target: Old Page. Suggested target: "
            "[[pages/new-page]]. Confidence: 0.80. Rationale: Because.");
  // The float 0.8 has no exact binary form, so widened to double it prints as 0.800000011920929,
  // while the description rounds it to 0.80.
  EXPECT_EQ(compact(ops[0].payload),
            R"({"agent_session_id":"s-1","confidence":0.800000011920929,"from":"Old Page","issue_type":"dead_ref",)"
            R"("model_id":"m-1","source_line":4,"source_page":"pages/a.md","to":"[[pages/new-page]]"})");
  EXPECT_TRUE(ops[0].requires_confirmation);

  // The second recommendation keeps its position number even though it is the first manual one.
  EXPECT_EQ(ops[1].id, "llm-maintenance-2");
  EXPECT_EQ(ops[1].title, "Review Fix it");
  EXPECT_EQ(ops[1].description,
            "Issue type: dead_ref. Source: pages/a.md:4. Current target: Old Page. Suggested target: "
            "[[pages/new-page]]. Confidence: 0.79. Rationale: Because.");
  // A review names its texts "target" and "suggested_target" where a rewrite has "from" and "to".
  EXPECT_EQ(compact(ops[1].payload),
            R"({"agent_session_id":"s-1","confidence":0.7900000214576721,"issue_type":"dead_ref","model_id":"m-1",)"
            R"("source_line":4,"source_page":"pages/a.md","suggested_target":"[[pages/new-page]]",)"
            R"("target":"Old Page"})");
}

// Each manual case breaks a single condition of is_rewrite and satisfies the others, so a failure
// points at one rule. The unknown page fails earlier, when the suggestion resolves to none.
TEST(LlmMaintenancePlanTest, RewriteRules) {
  struct Case {
    LlmMaintenanceRecommendation r;
    std::string action;
  };
  const Case cases[] = {
      {recommendation("ambiguous_link", "Topic", "pages/a.md", 0.9f), "rewrite-ref"},
      {recommendation("dead_ref", "x", "ml", 1.7f), "rewrite-ref"},  // clamped only for display
      {recommendation("orphan", "x", "pages/a.md", 0.9f), "manual"},
      {recommendation("Dead_Ref", "x", "pages/a.md", 0.9f), "manual"},  // the parser lower-cases
      {recommendation("dead_ref", std::nullopt, "pages/a.md", 0.9f), "manual"},
      {recommendation("dead_ref", "x", std::nullopt, 0.9f), "manual"},
      {recommendation("dead_ref", "x", "pages/a.md", std::nullopt), "manual"},
      {recommendation("dead_ref", "pages/a.md", "pages/a.md", 0.9f), "manual"},  // target and suggestion equal
      {recommendation("dead_ref", "x", "pages/unknown.md", 0.9f), "manual"},
  };
  for (const Case& c : cases) {
    auto ops = operations_for({c.r});
    ASSERT_EQ(ops.size(), 1u);
    // The streamed values identify the table row, since all rows share this one expectation.
    EXPECT_EQ(ops[0].action, c.action) << c.r.issue_type << " " << c.r.target.value_or("-") << " "
                                       << c.r.suggested_target.value_or("-");
  }
}

// The accepted rows cover a "#" part, nested brackets, outer spaces, a tag and two spellings of an
// anchor. The refused ones cover different letter case, an unlisted page, empty brackets, an
// unknown tag and no suggestion.
TEST(LlmMaintenancePlanTest, SuggestionsResolveThroughPagesTagsOrDuplicateAnchors) {
  const MaintenanceContext context = known_context();
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"pages/new-page.md#^b-abc", true},
      {"[[[[pages/new-page]]]]", true},
      {" [[pages/new-page]] ", true},
      {"ml", true},
      {"#^b-Dup12345", true},
      {"((b-Dup12345", true},
      {"Pages/New-Page", false},
      {"pages/unknown", false},
      {"[[]]", false},
      {"nlp", false},
      {std::nullopt, false},
  };
  for (const auto& [suggestion, known] : cases) {
    // The expected value is the input itself, so this also proves that brackets, spaces and the
    // "#" part come back untouched.
    EXPECT_EQ(resolve_suggested_target(suggestion, context), known ? suggestion : std::nullopt)
        << suggestion.value_or("<none>");
  }

  // An unresolved suggestion is left out of the description and the payload.
  auto ops = operations_for({recommendation("dead_ref", "x", "pages/unknown", -0.3f)});
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].description, "Issue type: dead_ref. Current target: x. Confidence: 0.00. Rationale: Because.");
  // A default JsonValue is null: the member exists but holds no target. The confidence of -0.3 is
  // raised to 0.
  EXPECT_EQ(*ops[0].payload.find("suggested_target"), JsonValue());
  EXPECT_EQ(*ops[0].payload.find("confidence"), JsonValue(0.0));
}

// Covers a page without a line, a line without a page and a confidence above 1. The line on its
// own must leave no trace in the description, and an empty issue type leaves just "Issue type: .".
TEST(LlmMaintenancePlanTest, DescriptionsAndNumbering) {
  LlmMaintenanceRecommendation page_only = recommendation("orphan");
  page_only.source_page = "pages/a.md";
  LlmMaintenanceRecommendation line_only = recommendation("");
  line_only.source_line = 7;
  LlmMaintenanceRecommendation strong = recommendation("dead_ref", "x", "pages/a.md", 1.7f);
  auto ops = operations_for({page_only, line_only, strong});
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].description, "Issue type: orphan. Source: pages/a.md. Rationale: Because.");
  EXPECT_EQ(ops[1].description, "Issue type: . Rationale: Because.");
  // The only rewrite is numbered 3 because the number is its place among all recommendations.
  EXPECT_EQ(ops[2].id, "llm-rewrite-ref-3");
  EXPECT_EQ(ops[2].description,
            "Issue type: dead_ref. Current target: x. Suggested target: pages/a.md. Confidence: 1.00. Rationale: "
            "Because.");
  // 1.7 is stored as 1, in agreement with the "1.00" of the description.
  EXPECT_EQ(*ops[2].payload.find("confidence"), JsonValue(1.0));
}

// The manual operation stands between two anchor operations, so the test shows that it is skipped
// without ending the search.
TEST(LlmMaintenancePlanTest, AnchorOperationsOfTheTaskPlanComeFirst) {
  records::WikiWorkflowPlan task_plan;
  task_plan.operations = {pending_op("assign-anchors-p", "assign-anchors", JsonValue::object()),
                          pending_op("dead-ref-1", "manual", JsonValue::object()),
                          pending_op("fix-duplicate-b", "fix-duplicate-anchor", JsonValue::object())};
  auto made = plan_from_llm_maintenance(task_plan, {"s", {}}, known_context(), kSession, kModel);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->operations.size(), 2u);
  // Whole operations are compared: ids and payloads must be carried over unchanged.
  EXPECT_EQ(made->operations[0], task_plan.operations[0]);
  EXPECT_EQ(made->operations[1], task_plan.operations[2]);
  EXPECT_EQ(made->summary,
            "LLM prepared 2 maintenance operations from 4 health findings. Review suggested fixes before applying.");

  // With no operations from either source the plan reports that nothing is needed, even though the
  // context still holds 4 findings.
  auto nothing = plan_from_llm_maintenance({}, {"s", {}}, known_context(), kSession, kModel);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->operations.empty());
  EXPECT_EQ(nothing->summary, "No LLM maintenance recommendations are needed.");
  EXPECT_EQ(nothing->warnings, std::vector<std::string>{
                                   "LLM maintenance found no reviewable operations after checking the current index."});
}

// An acceptable recommendation comes before the refused one, which shows that no partial plan is
// returned. The two rows cover a path that leaves the wiki and a file that is not markdown.
TEST(LlmMaintenancePlanTest, ARefusedSourcePageFailsTheWholePlan) {
  const std::pair<std::string, std::string> cases[] = {
      {"../x.md", "other: invalid page path: ../x.md"},
      {"pages/a.txt", "other: page must be a markdown file: pages/a.txt"},
  };
  for (const auto& [page, message] : cases) {
    LlmMaintenanceRecommendation refused = recommendation("orphan");
    refused.source_page = page;
    auto made =
        plan_from_llm_maintenance({}, {"s", {recommendation("orphan"), refused}}, known_context(), kSession, kModel);
    ASSERT_FALSE(made);
    // The validation message must arrive word for word, with nothing put in front of it.
    EXPECT_EQ(made.error(), message);
  }
}

}  // namespace
}  // namespace core::index::llm_workflow
