/*
 * Checks the maintenance planning step layer by layer. The prompt tests build a context by hand
 * and compare the text written from it, the parser tests feed in raw replies, and one test reads
 * the context from an index that fails. The fixture tests at the end run the whole step over
 * indexed pages, with a scripted model in place of the provider. They compare the returned task
 * with the stored one and, for each failure, check that the plan from the task's creation is still
 * there.
 */
#include "core/index/llm_workflow/maintenance_planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/llm_workflow/scripted_model_test_util.h"
#include "core/index/llm_workflow/unicode_text.h"
#include "core/index/workflow/maintenance_workflow.h"
#include "core/index/workflow/workflow_test_util.h"
#include "core/records/json/json_writer.h"

namespace core::index::llm_workflow {
namespace {

using test_util::model_reply;
using test_util::ScriptedModel;

using records::WikiWorkflowTask;

// Only the title reaches the prompt text checked below; the prompt tests store nothing, so the
// remaining fields keep their defaults.
WikiWorkflowTask maintenance_task() {
  WikiWorkflowTask task;
  task.id = "t1";
  task.title = "Wiki maintenance";
  return task;
}

// The context text part of a prompt.
std::string context_part(const std::string& prompt) {
  // The heading is matched with its line feeds on both sides, so the part returned starts at the
  // first character of the context text, "Health counts: ...".
  const std::string heading = "\nWiki maintenance context:\n";
  return prompt.substr(prompt.find(heading) + heading.size());
}

// Without a verification the block gets no meta at all, which the prompt shows as
// verification=None; with one it shows, for example, verification=Some(Flagged).
records::Block block(std::string id, std::string content, std::optional<records::VerificationStatus> verification) {
  records::Block b;
  b.id = std::move(id);
  b.page_id = "pages/p.md";
  b.src_line = 3;
  b.content = std::move(content);
  if (verification) {
    b.meta.emplace();
    b.meta->verification = *verification;
  }
  return b;
}

// A default context has no findings, pages or tags. Each section must still appear with the single
// entry "- none", so the model sees an explicit empty list and the shape of the prompt stays the
// same.
TEST(BuildMaintenanceContextTest, AnEmptyWikiGivesNoneEverywhere) {
  const std::string prompt = build_maintenance_context(maintenance_task(), std::nullopt, {});
  EXPECT_TRUE(prompt.starts_with(
      "Create a Wiki maintenance plan from the current index health report.\n\nRequirements:\n"
      "- Focus on link integrity, duplicate anchors, missing anchors, ambiguous links, weak organization, and "
      "review-risk blocks.\n"));
  EXPECT_NE(prompt.find("\n      \"issue_type\": \"dead_ref | ambiguous_link | orphan | flagged_block | rejected_block "
                        "| organization | tag_cleanup | other\",\n"),
            std::string::npos);
  // Absent instructions leave the label with nothing after its space. Orphans have a count but no
  // section of their own, unlike the other findings.
  EXPECT_TRUE(prompt.ends_with(
      "    }\n  ]\n}\n\nTask title: Wiki maintenance\nUser instructions: \n\nWiki maintenance context:\n"
      "Health counts: dead_refs=0 ambiguous_links=0 duplicate_anchors=0 unanchored_pages=0 orphans=0 "
      "flagged_blocks=0 rejected_blocks=0\n"
      "\nDead refs:\n- none\n"
      "\nAmbiguous links:\n- none\n"
      "\nDuplicate anchors:\n- none\n"
      "\nUnanchored pages:\n- none\n"
      "\nReview-risk blocks:\n- none\n"
      "\nKnown pages:\n- none\n"
      "\nKnown tags:\n- none\n"))
      << prompt;
  // The template has 33 lines; the context adds its own.
  const std::string heading = "\nWiki maintenance context:\n";
  const std::string head = prompt.substr(0, prompt.find(heading) + heading.size());
  // 32 line feeds separate 33 lines, the last of which is the one where the context text begins.
  EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 32);
  EXPECT_EQ(count_scalars(kMaintenanceSystemPrompt), 93u);
}

TEST(BuildMaintenanceContextTest, FindingsPagesAndTags) {
  MaintenanceContext context;
  records::WikiHealthReport& h = context.health;
  // One entry more than the 40 that are listed. The line number runs from 1 to 41, so each entry
  // can be told apart in the text, and the line feed inside the raw link must come out as a space
  // to keep one entry per line.
  for (uint32_t i = 1; i <= 41; ++i) {
    h.dead_refs.push_back({"b-src", "pages/a.md", i, "Old", records::RefKind::PageLink, "[[Old\nPage]]"});
  }
  h.ambiguous_links = {{"b-src", "pages/c.md", 7, "Topic", {"pages/a.md", "pages/b.md"}, "[[Topic]]"}};
  h.duplicate_anchors = {{"b-Dup12345", {{"pages/a.md", 1}, {"pages/b.md", 2}}}};
  records::Page broken;
  broken.id = "pages/broken.md";
  broken.title = "Broken";
  broken.parse_error = "bad yaml";
  records::Page plain;
  plain.id = "pages/plain.md";
  plain.title = "Plain";
  // One page with a parse error and one without: the second still gets its "parse_error=" label,
  // with nothing after it.
  h.unanchored_pages = {broken, plain};
  // Empty pages are enough here, because orphans show up only as the number 3 in the health
  // counts.
  h.orphans.resize(3);
  // 283 characters with the two spaces. The expected text has 280 f's and no leading space, so
  // trimming comes before the cut: 281 remain, one over the limit, and the truncation marker
  // follows.
  h.flagged_blocks = {block("b-flag", " " + std::string(281, 'f') + " ", records::VerificationStatus::Flagged)};
  h.rejected_blocks = {block("b-rej", "no\nmeta", std::nullopt),
                       block("b-rej2", "rejected", records::VerificationStatus::Rejected)};
  // The excerpt has 205 characters: 4 for "line", 1 line feed and 200 a's. Cut to 180 it keeps 175
  // a's, and the line feed then becomes a space.
  context.pages = {{"pages/a.md", "A", "page", "line\n" + std::string(200, 'a'), std::nullopt}};
  context.tags = {"ml", "nlp"};

  const std::string text = context_part(build_maintenance_context(maintenance_task(), "tidy", context));
  // Several fragments reach into the neighbouring section's heading, which fixes where a list
  // starts or ends: entry 40 must be followed directly by "Ambiguous links:". The two spaces
  // before "[truncated]" are the marker's own line feeds, flattened.
  const std::vector<std::string> expected_lines = {
      "Health counts: dead_refs=41 ambiguous_links=1 duplicate_anchors=1 unanchored_pages=2 orphans=3 "
      "flagged_blocks=1 rejected_blocks=2\n\nDead refs:\n- pages/a.md:1 | kind=PageLink | target=Old | raw=[[Old "
      "Page]]\n",
      "- pages/a.md:40 | kind=PageLink | target=Old | raw=[[Old Page]]\n\nAmbiguous links:\n",
      "\nAmbiguous links:\n- pages/c.md:7 | target=Topic | candidates=pages/a.md, pages/b.md | raw=[[Topic]]\n",
      "\nDuplicate anchors:\n- b-Dup12345 | locations=pages/a.md:1, pages/b.md:2\n",
      "\nUnanchored pages:\n- pages/broken.md | title=Broken | parse_error=bad yaml\n"
      "- pages/plain.md | title=Plain | parse_error=\n",
      "\nReview-risk blocks:\n- b-flag | page=pages/p.md | line=3 | verification=Some(Flagged) | content=" +
          std::string(280, 'f') +
          "  [truncated]\n"
          "- b-rej | page=pages/p.md | line=3 | verification=None | content=no meta\n"
          "- b-rej2 | page=pages/p.md | line=3 | verification=Some(Rejected) | content=rejected\n",
      "\nKnown pages:\n- pages/a.md | kind=page | title=A | summary=line " + std::string(175, 'a') + "  [truncated]\n",
      "\nKnown tags:\n- ml, nlp\n",
  };
  for (const std::string& line : expected_lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Entry 41 is left out of the list, while the health counts still report dead_refs=41: the cap
  // limits what is listed, not what is counted.
  EXPECT_EQ(text.find("pages/a.md:41 "), std::string::npos);
  EXPECT_NE(build_maintenance_context(maintenance_task(), "tidy", context).find("\nUser instructions: tidy\n"),
            std::string::npos);
}

TEST(BuildMaintenanceContextTest, TheContextIsCutTo32000Characters) {
  MaintenanceContext context;
  // 40 entries stay within the list cap, and their raw texts alone make 40 * 1000 = 40000
  // characters, so the cut at 32000 has to come from the limit on the whole text.
  for (uint32_t i = 1; i <= 40; ++i) {
    context.health.dead_refs.push_back({"b", "pages/a.md", i, "T", records::RefKind::BlockRef, std::string(1000, 'r')});
  }
  const std::string text = context_part(build_maintenance_context(maintenance_task(), std::nullopt, context));
  // The marker is added after the cut and does not count towards the limit: two line feeds and the
  // 11 characters of "[truncated]" make the 13 extra.
  EXPECT_EQ(count_scalars(text), 32000u + 13u);
  EXPECT_TRUE(text.ends_with("rrr\n\n[truncated]"));
}

TEST(ParseMaintenancePlanTest, CleansAndKeepsAtMost40) {
  // The code fence around the object is skipped. Of the four entries, the first shows trimming,
  // lower-casing and the slash change; the second and third are dropped for a blank title and a
  // blank rationale; the fourth is kept, with its "null", empty and blank optional fields all read
  // as absent.
  auto plan = parse_maintenance_plan(
      "```json\n"
      R"({"summary":" Tidy up ","recommendations":[)"
      R"({"issue_type":" Dead_Ref ","title":" T ","rationale":" R ","source_page":" pages\\a.md ","source_line":3,)"
      R"("target":" null ","suggested_target":" [[pages\\b]] ","action":" MANUAL ","confidence":0.9},)"
      R"({"issue_type":"x","title":" ","rationale":"r"},)"
      R"({"issue_type":"x","title":"t","rationale":" "},)"
      R"({"issue_type":"x","title":"t","rationale":"r","source_page":"null","target":"","suggested_target":"  "}]})"
      "\n```");
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->summary, "Tidy up");
  ASSERT_EQ(plan->recommendations.size(), 2u);
  const records::LlmMaintenanceRecommendation& r = plan->recommendations[0];
  EXPECT_EQ(r.issue_type, "dead_ref");
  EXPECT_EQ(r.title, "T");
  EXPECT_EQ(r.rationale, "R");
  EXPECT_EQ(r.source_page, "pages/a.md");
  EXPECT_EQ(r.source_line, 3u);
  EXPECT_EQ(r.target, std::nullopt);
  EXPECT_EQ(r.suggested_target, "[[pages/b]]");
  EXPECT_EQ(r.action, "manual");
  const records::LlmMaintenanceRecommendation& bare = plan->recommendations[1];
  EXPECT_FALSE(bare.source_page || bare.target || bare.suggested_target);

  std::string many = R"({"summary":"s","recommendations":[)";
  // Titles run from t0 to t49 and the first 40 entries are kept in reply order, so the last one
  // left is t39. The doubled braces are fmt's escape for literal ones.
  for (int i = 0; i < 50; ++i)
    many += fmt::format(R"({}{{"issue_type":"x","title":"t{}","rationale":"r"}})", i ? "," : "", i);
  plan = parse_maintenance_plan(many + "]}");
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->recommendations.size(), 40u);
  EXPECT_EQ(plan->recommendations.back().title, "t39");
}

TEST(ParseMaintenancePlanTest, Failures) {
  // A blank summary fails the reply even with a usable recommendation beside it, and a missing
  // summary is reported as empty, not as a missing field. The columns point at where reading
  // stopped: 96 is the last digit of -1, and 64 is the brace that closes the entry without a
  // rationale.
  const std::pair<std::string, std::string> cases[] = {
      {"nothing here", "no JSON object found"},
      {R"({"summary":" ","recommendations":[{"issue_type":"x","title":"t","rationale":"r"}]})", "summary is empty"},
      {R"({"recommendations":[]})", "summary is empty"},
      {R"({"summary":"s","recommendations":[{"issue_type":"x","title":"t","rationale":"r","source_line":-1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 96"},
      {R"({"summary":"s","recommendations":[{"issue_type":"x","title":"t"}]})",
       "missing field `rationale` at line 1 column 64"},
  };
  for (const auto& [reply, message] : cases) {
    auto plan = parse_maintenance_plan(reply);
    ASSERT_FALSE(plan) << reply;
    EXPECT_EQ(plan.error(), message) << reply;
  }
}

// The error keeps its kind on the way out, so a caller gets the Pool failure and not a context
// that looks like an empty wiki.
TEST(GatherMaintenanceContextTest, IndexErrorsEndTheGathering) {
  test_util::StarvedIndex starved;
  auto context = gather_maintenance_context(starved.wiki());
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().kind, base::WikiError::Kind::Pool);
}

// Runs the step against a task made by the real maintenance workflow, so `task_` holds the
// deterministic plan that a model's plan replaces or a failure must leave alone.
class PlanMaintenanceTest : public workflow::test_util::WorkflowFixture {
 protected:
  PlanMaintenanceTest() {
    write("pages/a.md", "# A ^b-First001\n\nSee [[Old Page]]. #ml ^b-Xy12Zq34\n");
    write("pages/b.md", "# B ^b-Copy0001\n\ncopied ^b-Xy12Zq34\n");
    write("pages/new-page.md", "# New ^b-NewHead1\n");
    auto created = workflow::create_maintenance_workflow(wiki(), {});
    EXPECT_TRUE(created) << created.error().message();
    // A constructor cannot use the ASSERT macros, which return from the function, so the check
    // above only records the failure and this guard keeps an error result from being dereferenced.
    if (created) task_ = *created;
  }

  // Reads the row afresh on each call. When the read fails, an empty task is returned, since a
  // function with a result cannot use ASSERT.
  WikiWorkflowTask stored() const {
    auto task = workflow::get_task(wiki(), task_.id);
    EXPECT_TRUE(task);
    return task ? *task : WikiWorkflowTask{};
  }

  // Page, line and target match the dead reference in a.md. No action is given, yet the entry
  // becomes a rewrite-ref operation.
  static constexpr std::string_view kReply =
      R"({"summary":"Fix links","recommendations":[{"issue_type":"dead_ref","title":"Retarget","rationale":"Moved.",)"
      R"("source_page":"pages/a.md","source_line":3,"target":"Old Page","suggested_target":"[[pages/new-page]]",)"
      R"("confidence":0.9}]})";
  WikiWorkflowTask task_;
};

TEST_F(PlanMaintenanceTest, TheModelsPlanReplacesTheDeterministicOne) {
  ScriptedModel model{model_reply(std::string(kReply))};
  auto planned = plan_maintenance_with_llm(wiki(), task_, "tidy", model.completion());
  ASSERT_TRUE(planned) << planned.error();

  ASSERT_EQ(model.requests.size(), 1u);
  EXPECT_EQ(model.requests[0].kind, LlmRequestKind::MaintenancePlan);
  EXPECT_EQ(model.requests[0].system_prompt, kMaintenanceSystemPrompt);
  // Gathered again after the step has run: storing a plan changes no page, link or tag, so the
  // same prompt must come out.
  auto context = gather_maintenance_context(wiki());
  ASSERT_TRUE(context);
  EXPECT_EQ(model.requests[0].user_prompt, build_maintenance_context(task_, "tidy", *context));

  EXPECT_EQ(*planned, stored());
  EXPECT_EQ(planned->status, records::WikiWorkflowStatus::AwaitingConfirmation);
  std::vector<std::string> ops;
  for (const auto& op : planned->plan.operations) ops.push_back(op.id + " " + op.action);
  // The reply says nothing of the duplicate anchor, but its fix is still in the new plan, ahead of
  // the operation made from the recommendation.
  EXPECT_EQ(ops, (std::vector<std::string>{"fix-duplicate-b-xy12zq34 fix-duplicate-anchor",
                                           "llm-rewrite-ref-1 rewrite-ref"}));
  EXPECT_EQ(event_lines(task_.id), (std::vector<std::string>{"planning Maintenance workflow created",
                                                             "awaiting_confirmation Maintenance plan ready",
                                                             "awaiting_confirmation LLM maintenance plan ready"}));
  auto events = workflow::list_task_events(wiki(), task_.id);
  ASSERT_TRUE(events);
  // The counts follow from the fixture's pages: one dead reference, one duplicate anchor and no
  // page without an anchor. The single recommendation is the one in kReply.
  EXPECT_EQ(records::json::to_json_text(*events->back().details, records::json::JsonStyle::Compact),
            R"({"agent_session_id":"session-1","ambiguous_links":0,"dead_refs":1,"duplicate_anchors":1,)"
            R"("model_id":"model-1","recommendations":1,"unanchored_pages":0})");
}

TEST_F(PlanMaintenanceTest, FailuresLeaveTheDeterministicPlan) {
  // Valid JSON that parses, so the refusal comes later, when the source page is checked; its
  // message therefore lacks the "invalid LLM maintenance plan JSON" prefix.
  const std::string refused =
      R"({"summary":"s","recommendations":[{"issue_type":"x","title":"t","rationale":"r","source_page":"../x.md"}]})";
  const std::pair<LlmResult, std::string> cases[] = {
      {tl::unexpected(std::string("LLM request failed: timeout")), "LLM request failed: timeout"},
      {model_reply("sorry"), "invalid LLM maintenance plan JSON: no JSON object found; response=sorry"},
      {model_reply(R"({"summary":""})"),
       R"(invalid LLM maintenance plan JSON: summary is empty; response={"summary":""})"},
      {model_reply(refused), "other: invalid page path: ../x.md"},
  };
  // The cases can share one task because each must leave it unchanged; the comparison covers the
  // whole stored task, not just its plan.
  for (const auto& [reply, message] : cases) {
    ScriptedModel model{reply};
    auto planned = plan_maintenance_with_llm(wiki(), task_, std::nullopt, model.completion());
    ASSERT_FALSE(planned) << message;
    EXPECT_EQ(planned.error(), message);
    EXPECT_EQ(stored(), task_) << message;
  }
}

TEST_F(PlanMaintenanceTest, AFailedReadyEventRestoresTheDeterministicPlan) {
  // The trigger matches only the ready message. The plan is saved before the event is logged, so
  // finding the old plan and status afterwards shows that the save was undone too.
  exec(
      "CREATE TRIGGER refuse_ready BEFORE INSERT ON wiki_workflow_events "
      "WHEN NEW.message = 'LLM maintenance plan ready' BEGIN SELECT RAISE(ABORT, 'events refused'); END");
  ScriptedModel model{model_reply(std::string(kReply))};
  auto planned = plan_maintenance_with_llm(wiki(), task_, std::nullopt, model.completion());
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error(), "sqlite error: events refused");
  EXPECT_EQ(stored().plan, task_.plan);
  EXPECT_EQ(stored().status, task_.status);
}

}  // namespace
}  // namespace core::index::llm_workflow
