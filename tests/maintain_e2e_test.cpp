// maintain with a stub model service (tests/llm_stub_server.py): the model's
// recommendations replace the deterministic plan and --auto-apply carries
// out its rewrite; a failing model step keeps the deterministic plan with an
// event that says why; a failure event that cannot be recorded fails the
// command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/records/json/json_reader.h"
#include "tests/llm_stub_service.h"
#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

// A dead link on pages/a.md line 3, a page it could point to, and one anchor
// on two pages.
class Maintain : public ::testing::Test {
 protected:
  void SetUp() override {
    wiki.dir().write("wiki/pages/a.md", "# A ^b-AHead001\n\nSee [[Old Page]]. ^b-SeeOld01\n");
    wiki.dir().write("wiki/pages/new-page.md", "# New Page ^b-NewHead1\n");
    wiki.dir().write("wiki/pages/d.md", "# D ^b-DHead001\n\nkept ^b-Xy12Zq34\n");
    wiki.dir().write("wiki/pages/e.md", "# E ^b-EHead001\n\ncopied ^b-Xy12Zq34\n");
  }

  // maintain through the service at `base_url`.
  RunResult maintain(const std::string& base_url, const std::vector<std::string>& args) const {
    // The service options are global ones, so they go in front of the command's own arguments.
    std::vector<std::string> full = service_options(base_url);
    full.insert(full.end(), args.begin(), args.end());
    return run_cli(full, without_proxies(wiki.options()));
  }

  FixtureWiki wiki;
};

TEST_F(Maintain, TheServicesRecommendationsAreAppliedWithAutoApply) {
  // The reply is fenced in Markdown, spells the issue type Dead_Ref and asks for the action
  // manual, yet the events below expect the rewrite to be applied. The second recommendation has
  // no line, target, action or confidence and is expected to end as a manual one.
  StubService service(
      200,
      chat_reply_with(
          "```json\n"
          R"({"summary":"Fix the dead link","recommendations":[)"
          R"({"issue_type":"Dead_Ref","title":"Retarget Old Page","rationale":"The page moved.",)"
          R"("source_page":"pages/a.md","source_line":3,"target":"Old Page","suggested_target":"[[pages/new-page]]",)"
          R"("action":"manual","confidence":0.9},)"
          R"({"issue_type":"orphan","title":"Look at E","rationale":"Nothing links to it.","source_page":"pages/e.md"}]})"
          "\n```"));
  RunResult r = maintain(service.base_url(), {"maintain", "--instructions", "tidy", "--auto-apply"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The task id is only known at run time, so it is cut from the output, up to the first tab, and
  // then used to build the expected line and to look up the events.
  const std::string id = r.out.substr(0, r.out.find('\t'));
  // The three operations are the duplicate-anchor fix, which the reply never mentions, the rewrite
  // of the dead link and the manual look at E. The last is recorded but not counted as applied,
  // hence applied=2 with failed=0.
  EXPECT_EQ(r.out, id + "\tmaintenance\tcompleted\toperations=3\tapplied=2\tfailed=0\n");
  EXPECT_EQ(task_events(wiki, id), (std::vector<std::string>{
                                       "planning\tMaintenance workflow created",
                                       "awaiting_confirmation\tMaintenance plan ready",
                                       "awaiting_confirmation\tLLM maintenance plan ready",
                                       "applying\tWorkflow apply started",
                                       "applying\tApplied: Fix duplicate anchor b-Xy12Zq34",
                                       "applying\tApplied: Rewrite ref Old Page to [[pages/new-page]]",
                                       "applying\tRecorded manual recommendation: Review Look at E",
                                       "verifying\tWorkflow verification started",
                                       "completed\tWorkflow completed",
                                   }));
  EXPECT_EQ(wiki.dir().read("wiki/pages/a.md"), "# A ^b-AHead001\n\nSee [[pages/new-page]]. ^b-SeeOld01\n");

  // What the model was asked.
  auto requests = service.requests();
  // One run makes exactly one model call. The check must stop the test on failure because
  // requests[0] is read next.
  ASSERT_EQ(requests.size(), 1u);
  // The log keeps the request body as a string inside its own JSON object, so it needs a second
  // parse.
  auto body = core::records::json::parse_json(requests[0].find("body")->as_string());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->pointer("/messages/0/content")->as_string(),
            "You are a Wiki maintenance planner. Return strict JSON only, with no Markdown or explanation.");
  const std::string& prompt = body->pointer("/messages/1/content")->as_string();
  // The counts describe the wiki before the rewrite: one dead link, and one anchor counted once
  // although two pages carry it.
  EXPECT_NE(prompt.find("\n\nTask title: Wiki maintenance\nUser instructions: tidy\n\nWiki maintenance context:\n"
                        "Health counts: dead_refs=1 ambiguous_links=0 duplicate_anchors=1 unanchored_pages=0 "),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("\nDead refs:\n- pages/a.md:3 | kind=PageLink | target=Old Page | raw=[[Old Page]]\n"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("\nKnown pages:\n- pages/a.md | kind=page | title=A | summary=A / A / See [[Old Page]].\n"),
            std::string::npos)
      << prompt;
}

// Covers an HTTP error and two replies that parse but name an invalid page. In each case the
// command still exits with 0 and an empty error stream, and the reason is found only in the task's
// events.
TEST_F(Maintain, APlannerFailureKeepsTheDeterministicPlan) {
  StubService overloaded(500, R"({"error":"overloaded"})");
  StubService refused(200, chat_reply_with(R"({"summary":"s","recommendations":[{"issue_type":"orphan","title":"t",)"
                                           R"("rationale":"r","source_page":"../x.md"}]})"));
  // The page named by the key, which the reply escapes twice: the event that
  // stores the refusal must not hold it (mended).
  StubService refused_key(200,
                          chat_reply_with(R"({"summary":"s","recommendations":[{"issue_type":"orphan",)"
                                          R"("title":"t","rationale":"r","source_page":"../sk-e2e\/key-7.md"}]})"));
  // Holds one failing service and the reason its event must store. The text is compared with raw
  // JSON output, so quotes inside it are written with their backslashes.
  struct Case {
    std::string base_url;
    std::string error_json;  // the "error" detail as printed in JSON
  };
  const Case cases[] = {
      {overloaded.base_url(), R"(LLM request returned 500 Internal Server Error: {\"error\":\"overloaded\"})"},
      {refused.base_url(), "other: invalid page path: ../x.md"},
      {refused_key.base_url(), "other: invalid page path: ../***.md"},
  };
  // Each pass creates a new task on the same wiki. Without --auto-apply the pages stay as they
  // were, so every pass finds the same two operations.
  for (const Case& c : cases) {
    RunResult r = maintain(c.base_url, {"--json", "maintain"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The task as created: the duplicate-anchor fix and the dead link to look at.
    EXPECT_NE(r.out.find("\n  \"status\": \"awaiting_confirmation\",\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n    \"summary\": \"Prepared 2 maintenance operations.\",\n"), std::string::npos) << r.out;
    const std::string id_key = "{\n  \"id\": \"";
    // The id starts right after the 11 characters of id_key. The next quote is searched from
    // there, and subtracting 11 from its position gives the length of the id.
    const std::string id = r.out.substr(id_key.size(), r.out.find('"', id_key.size()) - id_key.size());
    EXPECT_EQ(task_events(wiki, id),
              (std::vector<std::string>{"planning\tMaintenance workflow created",
                                        "awaiting_confirmation\tMaintenance plan ready",
                                        "awaiting_confirmation\tLLM maintenance planner failed; using "
                                        "deterministic plan"}));
    // The status is read by a separate command, which shows that the reason was stored with the
    // task and not merely printed.
    RunResult status = wiki.run({"workflows", "status", id, "--json"});
    EXPECT_NE(status.out.find("      \"details\": {\n        \"error\": \"" + c.error_json + "\"\n      },\n"),
              std::string::npos)
        << status.out;
  }
  EXPECT_EQ(wiki.dir().read("wiki/pages/a.md"), "# A ^b-AHead001\n\nSee [[Old Page]]. ^b-SeeOld01\n");
}

TEST_F(Maintain, AFailureEventThatCannotBeRecordedFailsTheCommand) {
  // The trigger needs an existing events table, so the index is created first.
  ASSERT_EQ(wiki.run({"init"}).status, 0);
  // The pattern matches only messages that start with "LLM ". Events such as "Maintenance plan
  // ready" still go in, so the command gets as far as the model step before an insert is refused.
  wiki.sql(
      "CREATE TRIGGER refuse_model_events BEFORE INSERT ON wiki_workflow_events WHEN NEW.message LIKE 'LLM %' "
      "BEGIN SELECT RAISE(ABORT, 'events refused'); END;");
  // The text form prints the SQLite message twice, while the JSON error is built with it once.
  // Both must exit with 1.
  expect_runs(wiki, {{{"maintain"}, "", "error: sqlite error: events refused: events refused\n", 1},
                     {{"maintain", "--json"}, "", json_error("sqlite error: events refused"), 1}});
}

}  // namespace
}  // namespace e2e
