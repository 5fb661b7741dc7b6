/*
 * Exercises the model step at three depths: parse_ingest_plan on raw reply texts,
 * build_ingest_prompt on short markers, and plan_ingest_with_llm against a real wiki with a
 * ScriptedModel in place of the provider. The scripted model records the requests it gets, so
 * tests can check both the prompt and whether a request was made at all. The PlanIngestTest
 * fixture starts each test with a task that already has its deterministic plan, and the tests
 * compare the stored task with that starting point.
 */
#include "core/index/llm_workflow/ingest_planner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/index/llm_workflow/ingest_context.h"
#include "core/index/llm_workflow/scripted_model_test_util.h"
#include "core/index/workflow/ingest_workflow.h"
#include "core/index/workflow/workflow_test_util.h"
#include "core/records/json/json_writer.h"

namespace core::index::llm_workflow {
namespace {

using test_util::model_reply;
using test_util::ScriptedModel;

using records::LlmIngestPlan;
using records::WikiWorkflowTask;

// Several values need cleaning on purpose: blanks around the title, a tag with "#" and capitals,
// and a page path with a backslash, doubled here as JSON requires.
const std::string kPlanJson =
    R"({"source_title":" Paper ","source_summary":"About attention.","tags":["#ML"],)"
    R"("concepts":[{"title":"Attention","summary":"Weighs tokens.","existing_page":"concepts\\attention",)"
    R"("claims":[{"text":"Tokens are weighed","source_locator":"line 3","confidence":0.9}]}]})";

TEST(ParseIngestPlanTest, ReadsTheFirstObjectAndCleansIt) {
  // The object is wrapped in prose and a code fence and followed by a second object, which must
  // not be read.
  auto plan = parse_ingest_plan("Here you go:\n```json\n" + kPlanJson + "\n```\nand {\"more\": 1}");
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->source_title, "Paper");
  EXPECT_EQ(plan->tags, std::vector<std::string>{"ml"});
  ASSERT_EQ(plan->concepts.size(), 1u);
  // The separator is corrected but no ".md" is added; matching the path to a listed page is left
  // to the conversion.
  EXPECT_EQ(plan->concepts[0].existing_page, "concepts/attention");
  EXPECT_EQ(plan->concepts[0].claims.at(0).confidence, 0.9f);

  // Cleaning of concepts and claims.
  std::string concepts;
  // Ten valid concepts, C0 to C9, more than the cap lets through. Each ends with a comma because
  // another entry follows in the array.
  for (int i = 0; i < 10; ++i) concepts += R"({"title":"C)" + std::to_string(i) + R"(","summary":"s"},)";
  std::string claims;
  for (int i = 0; i < 9; ++i) claims += R"({"text":" t)" + std::to_string(i) + R"( ","source_locator":" l "},)";
  // The first two concepts must be dropped, one for its blank title and one for having neither
  // summary nor claim text. The third starts with a blank claim, followed by t0 to t9.
  plan = parse_ingest_plan(R"({"source_title":"T","source_summary":"S","tags":[" a b ","#x","x"],"concepts":[)"
                           R"({"title":"  ","summary":"blank title"},)"
                           R"({"title":"No text","summary":" ","claims":[{"text":" "}]},)"
                           R"({"title":" Claims only ","claims":[{"text":" "},)" +
                           claims +
                           R"({"text":"t9"}],"action":" Link_Existing ","existing_page":" null ","tags":["Q&A"]},)"
                           R"({"title":"Blank action","summary":"s","action":" ","existing_page":"  "},)" +
                           concepts + R"({"title":"last","summary":"s"}]})");
  ASSERT_TRUE(plan) << plan.error();
  // Inner blanks become a hyphen, and "#x" and "x" are the same tag once normalised.
  EXPECT_EQ(plan->tags, (std::vector<std::string>{"a-b", "x"}));
  // "Claims only", "Blank action" and C0 to C5 fill the eight places, so the last kept concept is
  // C5 and the two dropped ones used none.
  ASSERT_EQ(plan->concepts.size(), 8u);
  const records::LlmIngestConcept& claims_only = plan->concepts[0];
  EXPECT_EQ(claims_only.title, "Claims only");
  EXPECT_EQ(claims_only.action, "link_existing");
  EXPECT_EQ(claims_only.existing_page, std::nullopt);
  EXPECT_EQ(claims_only.tags, std::vector<std::string>{"q-a"});
  // The blank claim takes no place, so t0 to t7 are kept and t8 and t9 are cut.
  ASSERT_EQ(claims_only.claims.size(), 8u);
  EXPECT_EQ(claims_only.claims[0], (records::LlmIngestClaim{"t0", "l", std::nullopt}));
  EXPECT_EQ(claims_only.claims[7].text, "t7");
  // A blank action stays present as an empty string, whereas a blank page is dropped altogether.
  EXPECT_EQ(plan->concepts[1].action, "");
  EXPECT_EQ(plan->concepts[1].existing_page, std::nullopt);
  EXPECT_EQ(plan->concepts[7].title, "C5");
}

TEST(ParseIngestPlanTest, Failures) {
  // A missing source_summary or concepts list reads as empty and fails the later checks, while a
  // concept without a title already fails in the JSON reader. Its message is passed on with the
  // position: column 68 is the closing brace of the concept that lacks the title, and column 17 is
  // the number 1.
  const std::pair<std::string, std::string> cases[] = {
      {"no braces at all", "no JSON object found"},
      {R"(say "{ and then { unclosed)", "no JSON object found"},
      {R"({"source_title":" ","source_summary":"s","concepts":[{"title":"t","summary":"s"}]})",
       "source_title is empty"},
      {R"({"source_title":"t","concepts":[{"title":"t","summary":"s"}]})", "source_summary is empty"},
      {R"({"source_title":"t","source_summary":"s","concepts":[{"title":"t","summary":" ","claims":[]}]})",
       "concepts is empty"},
      {R"({"source_title":"t","source_summary":"s"})", "concepts is empty"},
      {R"({"source_title":"t","source_summary":"s","concepts":[{"summary":"s"}]})",
       "missing field `title` at line 1 column 68"},
      {R"({"source_title":1})", "invalid type: integer `1`, expected a string at line 1 column 17"},
  };
  for (const auto& [reply, message] : cases) {
    auto plan = parse_ingest_plan(reply);
    ASSERT_FALSE(plan) << reply;
    EXPECT_EQ(plan.error(), message) << reply;
  }
}

TEST(BuildIngestPromptTest, TheTemplateFilledInOrder) {
  const std::string prompt = build_ingest_prompt("Ingest T", "raw/t.md", "be brief", "CONTEXT", "MARKDOWN {}");
  // The arguments contain no line breaks, so all 47 come from the template; a line lost or added
  // there changes the count.
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 47);
  EXPECT_TRUE(
      prompt.starts_with("Create a structured Wiki ingest plan from the imported Markdown.\n\nRequirements:\n"
                         "- Extract important concepts, terms, entities, and claims from the source.\n"));
  EXPECT_NE(prompt.find("\n- If a new concept clearly matches an existing concept, set action to \"link_existing\" "
                        "and existing_page to that page.\n"),
            std::string::npos);
  // The doubled braces of the template must come out single, or the model would be shown an
  // invalid schema.
  EXPECT_NE(prompt.find("\nJSON schema:\n{\n  \"source_title\": \"short source title\",\n"), std::string::npos);
  // The braces in "MARKDOWN {}" must survive, which shows that page text is not treated as a
  // format string.
  EXPECT_TRUE(
      prompt.ends_with("      \"existing_page\": \"concepts/existing-page.md or null\"\n    }\n  ]\n}\n\n"
                       "Task title: Ingest T\nSource page: raw/t.md\nUser instructions: be brief\n\n"
                       "Existing Wiki context:\nCONTEXT\n\nImported Markdown:\nMARKDOWN {}"))
      << prompt;
}

// A wiki with one concept page and one source page, plus an ingest task for the latter. Both pages
// mention attention, so the context search has something to find.
class PlanIngestTest : public workflow::test_util::WorkflowFixture {
 protected:
  PlanIngestTest() {
    index_page("concepts/attention.md", "# Attention\n\nNotes on attention. #nlp\n");
    index_page("pages/paper.md", kPaper);
    workflow::IngestWorkflowRequest request;
    request.source_page = "pages/paper.md";
    request.title = "Paper";
    auto created = workflow::create_ingest_workflow(wiki(), request);
    // A constructor cannot use the fatal ASSERT macros, so a failed creation is recorded here and
    // task_ stays empty.
    EXPECT_TRUE(created) << created.error().message();
    if (created) task_ = *created;
  }

  // Reads the task back from the wiki, so comparisons are made with what was really saved and not
  // with a returned copy.
  WikiWorkflowTask stored() const {
    auto task = workflow::get_task(wiki(), task_.id);
    EXPECT_TRUE(task);
    return task ? *task : WikiWorkflowTask{};
  }

  static constexpr std::string_view kPaper = "# Paper\n\nAttention weighs tokens in transformer models.\n";
  // The task as created, before any model step; the failure tests expect the stored one to still
  // match it.
  WikiWorkflowTask task_;
};

TEST_F(PlanIngestTest, TheModelsPlanReplacesTheDeterministicOne) {
  ScriptedModel model{model_reply("Sure.\n" + kPlanJson)};
  auto planned = plan_ingest_with_llm(wiki(), task_, "pages/paper.md", "summarise", model.completion());
  ASSERT_TRUE(planned) << planned.error();

  ASSERT_EQ(model.requests.size(), 1u);
  const LlmRequest& request = model.requests[0];
  EXPECT_EQ(request.kind, LlmRequestKind::IngestPlan);
  EXPECT_EQ(request.system_prompt,
            "You are a Wiki ingest planner. Return strict JSON only, with no Markdown or explanation.");
  // The expected prompt is rebuilt from a context gathered after the step. This works because
  // planning changes the task but applies nothing to the pages.
  auto context = gather_ingest_context(wiki(), "pages/paper.md", kPaper);
  ASSERT_TRUE(context);
  ASSERT_EQ(context->candidates.size(), 2u);  // both blocks of the concept page share "attention"
  // The task's title is "Ingest Paper", made from the requested title "Paper". The page is far
  // below the cut, so its text appears whole.
  EXPECT_EQ(request.user_prompt,
            build_ingest_prompt("Ingest Paper", "pages/paper.md", "summarise", build_ingest_context(*context), kPaper));

  // The returned task must equal the saved one in full, including what storing the plan changed.
  EXPECT_EQ(*planned, stored());
  EXPECT_EQ(planned->status, records::WikiWorkflowStatus::AwaitingConfirmation);
  EXPECT_FALSE(planned->auto_apply);
  EXPECT_EQ(planned->plan.summary,
            "LLM extracted 1 concepts from pages/paper.md using 2 similar candidates. Review the generated source and "
            "concept operations before applying.");
  std::vector<std::string> titles;
  for (const auto& op : planned->plan.operations) titles.push_back(op.id + " " + op.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"llm-source-summary Create or extend sources/paper.md",
                                              "llm-concept-1 Extend existing concepts/attention.md"}));
  // The new event is added after the two from creation; the earlier history stays.
  EXPECT_EQ(event_lines(task_.id),
            (std::vector<std::string>{"planning Ingest workflow created", "awaiting_confirmation Ingest plan ready",
                                      "awaiting_confirmation LLM ingest plan ready"}));
  auto events = workflow::list_task_events(wiki(), task_.id);
  ASSERT_TRUE(events);
  // The members appear in byte order of their keys. The count of 2 candidates matches the context
  // checked above.
  EXPECT_EQ(records::json::to_json_text(*events->back().details, records::json::JsonStyle::Compact),
            R"({"agent_session_id":"session-1","concepts":1,"model_id":"model-1","similar_candidates":2,)"
            R"("source_page":"pages/paper.md"})");
}

TEST_F(PlanIngestTest, FailuresLeaveTheDeterministicPlan) {
  // E9 opens a three-byte sequence in UTF-8, but a line break follows it, so the file is invalid.
  write("pages/latin1.md", "caf\xE9\n");
  // Writing a file below it makes pages/folder.md a directory whose name still looks like a page.
  write("pages/folder.md/x.md", "");
  // Opening a FIFO for reading normally waits for a writer, so a reader without the file type
  // check would hang this test.
  ASSERT_EQ(mkfifo((root() / "pages/fifo.md").c_str(), 0600), 0);
  // Longer than the 1200 characters a message keeps, so the quoted reply has to be cut and marked.
  const std::string long_reply(1300, 'r');
  struct Case {
    std::string source_page;
    LlmResult reply;
    std::string error;
    size_t requests;
  };
  // The request count tells on which side of the model call a case fails: 0 for path and file
  // errors, 1 for provider and reply errors. "pages" is refused by its name before anything is
  // opened, while "pages/folder.md" passes the name check and fails on reading.
  const Case cases[] = {
      {"../paper.md", model_reply(kPlanJson), "other: invalid page path: ../paper.md", 0},
      {"pages/paper.txt", model_reply(kPlanJson), "other: page must be a markdown file: pages/paper.txt", 0},
      {"pages/missing.md", model_reply(kPlanJson), "No such file or directory (os error 2)", 0},
      {"pages/latin1.md", model_reply(kPlanJson), "stream did not contain valid UTF-8", 0},
      {"pages", model_reply(kPlanJson), "other: page must be a markdown file: pages", 0},
      {"pages/folder.md", model_reply(kPlanJson), "Is a directory (os error 21)", 0},
      {"pages/fifo.md", model_reply(kPlanJson), "not a regular file", 0},
      {"pages/paper.md", tl::unexpected(std::string("LLM request failed: refused")), "LLM request failed: refused", 1},
      {"pages/paper.md", model_reply("no plan"), "invalid LLM ingest plan JSON: no JSON object found; response=no plan",
       1},
      {"pages/paper.md", model_reply(long_reply),
       "invalid LLM ingest plan JSON: no JSON object found; response=" + std::string(1200, 'r') + "\n\n[truncated]", 1},
      {"pages/paper.md", model_reply(R"({"source_title":"t","source_summary":"s","concepts":[{"title":" "}]})"),
       R"(invalid LLM ingest plan JSON: concepts is empty; response={"source_title":"t","source_summary":"s",)"
       R"("concepts":[{"title":" "}]})",
       1},
  };
  for (const Case& c : cases) {
    // A new model for each case, so that its request count starts at zero.
    ScriptedModel model{c.reply};
    auto planned = plan_ingest_with_llm(wiki(), task_, c.source_page, std::nullopt, model.completion());
    ASSERT_FALSE(planned) << c.source_page;
    EXPECT_EQ(planned.error(), c.error);
    EXPECT_EQ(model.requests.size(), c.requests) << c.error;
    // Compares the whole task, so a changed status would be noticed as well as a changed plan.
    EXPECT_EQ(stored(), task_) << c.error;
  }
}

TEST_F(PlanIngestTest, TheMarkdownIsCutForThePrompt) {
  // The heading and blank line take 8 characters, so the text has 36109 and the cut keeps 35992 of
  // the x's.
  const std::string text = "# Long\n\n" + std::string(36100, 'x') + "\n";
  write("pages/long.md", text);
  // The request is all this test needs, so the model answers with an error and the step ends
  // there.
  ScriptedModel model{tl::unexpected(std::string("stop"))};
  ASSERT_FALSE(plan_ingest_with_llm(wiki(), task_, "pages/long.md", std::nullopt, model.completion()));
  ASSERT_EQ(model.requests.size(), 1u);
  // Without instructions the line stays in the prompt with nothing after its label.
  EXPECT_NE(model.requests[0].user_prompt.find("\nUser instructions: \n\nExisting Wiki context:\n"), std::string::npos);
  EXPECT_TRUE(
      model.requests[0].user_prompt.ends_with("\n\nImported Markdown:\n" + text.substr(0, 36000) + "\n\n[truncated]"));
}

TEST_F(PlanIngestTest, AFailedReadyEventRestoresTheDeterministicPlan) {
  // The trigger aborts only the insert of the ready event, so the failure falls in the storing
  // step, after the model's plan has been accepted.
  exec(
      "CREATE TRIGGER refuse_ready BEFORE INSERT ON wiki_workflow_events WHEN NEW.message = 'LLM ingest plan ready' "
      "BEGIN SELECT RAISE(ABORT, 'events refused'); END");
  ScriptedModel model{model_reply(kPlanJson)};
  auto planned = plan_ingest_with_llm(wiki(), task_, "pages/paper.md", std::nullopt, model.completion());
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error(), "sqlite error: events refused");
  WikiWorkflowTask after = stored();
  // Plan and status must both be back to their values from creation, and the event list below must
  // hold no trace of the attempt.
  EXPECT_EQ(after.plan, task_.plan);
  EXPECT_EQ(after.status, task_.status);
  EXPECT_EQ(event_lines(task_.id),
            (std::vector<std::string>{"planning Ingest workflow created", "awaiting_confirmation Ingest plan ready"}));
}

}  // namespace
}  // namespace core::index::llm_workflow
