// End-to-end runs of `ask`: with the local fallback, and with a stub
// chat-completions service on 127.0.0.1 (tests/llm_stub_server.py) that
// records what the program sent. Standard output, standard error and status
// are compared exactly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/records/json/json_reader.h"
#include "core/records/json/json_value.h"
#include "tests/cli_runner.h"
#include "tests/llm_stub_service.h"
#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

using core::records::json::JsonValue;

// Both texts are pasted unescaped into the expected JSON further down as well as into the plain
// text, so they must stay free of quotes, backslashes and line breaks.
const char* const kFallbackAnswer =
    "LLM is not configured. I found relevant Wiki context; review the cited sources below.";
const char* const kFallbackWarning = "LLM provider is not configured; this is a local fallback answer.";

// GoogleTest builds a new fixture object for each TEST_F, so every test begins with its own
// FixtureWiki, filled and initialized by the constructor. Changes made by one test do not reach
// the next.
class AskE2E : public ::testing::Test {
 protected:
  // A fatal ASSERT cannot be used in a constructor because it returns from the function, hence
  // EXPECT. If init fails, the failure is recorded but the test body still runs.
  AskE2E() {
    wiki_.write_pages();
    EXPECT_EQ(wiki_.run({"init"}).status, 0);
  }

  // The wiki's options, without any proxy of the machine.
  RunOptions options() const { return without_proxies(wiki_.options()); }
  // Each call works on a new copy of the options, so the input text of one run does not leak into
  // the next. With the default empty text, run_cli closes the child's input at once and the child
  // sees end of file.
  RunResult run(const std::vector<std::string>& args, const std::string& stdin_text = "") const {
    RunOptions o = options();
    o.stdin_text = stdin_text;
    return run_cli(args, o);
  }
  // `ask` through the service at `base_url` with the model m and the key kServiceKey.
  RunResult ask_service(const std::string& base_url, std::vector<std::string> args) const {
    // The service options go before the word "ask", and the caller's arguments after it. Arguments
    // {"defined", "--json"} therefore become the service options, then ask, defined, --json.
    std::vector<std::string> full = service_options(base_url);
    full.push_back("ask");
    full.insert(full.end(), args.begin(), args.end());
    return run(full);
  }

  FixtureWiki wiki_;
};

TEST_F(AskE2E, LocalFallbackCitesWhatTheIndexFinds) {
  RunResult r = run({"ask", "Where is Beta defined?"});
  // A source line has the form [id] page#block - title. The ids count the hits in printed order,
  // so they belong to one run and not to a block.
  EXPECT_EQ(r.out, std::string(kFallbackAnswer) +
                       "\n\nSources:\n"
                       "[c1] concepts/beta.md#b-BetaH001 - Beta\n"
                       "[c2] concepts/beta.md#b-BetaDef1 - Beta\n"
                       "[c3] concepts/alpha.md#b-AlphaP01 - Alpha\n\n"
                       "Warnings: " +
                       kFallbackWarning + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // The question from standard input, and the limit.
  r = run({"ask", "--stdin", "--limit", "1", "--json"}, "  defined \n");
  // The input "  defined \n" must come back as "defined", with the surrounding blanks gone. The
  // limit of 1 leaves one citation, the block b-BetaDef1, which is c1 here although it was c2
  // above. Members without a value are printed as null, not left out.
  EXPECT_EQ(r.out, std::string("{\n  \"question\": \"defined\",\n  \"answer\": \"") + kFallbackAnswer +
                       "\",\n  \"citations\": [\n    {\n      \"id\": \"c1\",\n"
                       "      \"page_id\": \"concepts/beta.md\",\n      \"page_title\": \"Beta\",\n"
                       "      \"block_id\": \"b-BetaDef1\",\n      \"block_kind\": \"paragraph\",\n"
                       "      \"src_line\": 6,\n      \"content\": \"Beta is defined here. #topic\",\n"
                       "      \"source_doc\": null,\n      \"source_locator\": null,\n      \"model_id\": null,\n"
                       "      \"agent_session_id\": null,\n      \"confidence\": null,\n      \"verification\": null\n"
                       "    }\n  ],\n  \"model_id\": \"local-fallback\",\n"
                       "  \"agent_session_id\": \"cli-local-fallback\",\n  \"warnings\": [\n    \"" +
                       kFallbackWarning + "\"\n  ]\n}\n");
  EXPECT_EQ(r.status, 0);

  // Nothing found in an index that has pages: the first pages are cited.
  r = run({"ask", "zebra"});
  // Citations of whole pages carry no #block part, and they are listed in ascending order of their
  // paths.
  EXPECT_EQ(r.out, std::string(kFallbackAnswer) +
                       "\n\nSources:\n[c1] concepts/alpha.md - Alpha\n[c2] concepts/beta.md - Beta\n"
                       "[c3] daily/2026-01-01.md - 2026-01-01\n\nWarnings: " +
                       kFallbackWarning + "\n");
}

TEST_F(AskE2E, EmptyWikiIsAnsweredWithoutContext) {
  // This second wiki never gets write_pages, so there are not even first pages to cite, unlike the
  // "zebra" question above. The output then has no Sources section at all.
  FixtureWiki empty;
  RunResult r = run_cli({"ask", "anything at all"}, empty.options());
  EXPECT_EQ(r.out,
            "I could not find relevant Wiki content for this question.\n\nWarnings: No matching Wiki context was "
            "found.\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(AskE2E, MissingQuestion) {
  // The three cases are no argument, a blank argument and blank standard input. All of them get "
  // \n" as input, so a question made of white space counts as missing wherever it comes from.
  for (const auto& args : std::vector<std::vector<std::string>>{{"ask"}, {"ask", "  "}, {"ask", "--stdin"}}) {
    RunResult r = run(args, " \n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: missing question; pass it as an argument or use --stdin\n");
    EXPECT_EQ(r.status, 1);
  }
  RunResult r = run({"ask", "--json"});
  EXPECT_EQ(r.err, json_error("missing question; pass it as an argument or use --stdin"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(AskE2E, ServiceAnswerKeepsTheCitationsItNames) {
  // The reply text is written as a JSON string literal, quotes included, so \" is an escape that
  // disappears on decoding. The program then receives an object with words before and after it,
  // and has to pick the object out.
  StubService service(200, chat_reply(R"("Sure: {\"answer\":\"Beta is defined in its page.\",)"
                                      R"(\"citation_ids\":[\"c2\"]} Done.")"));
  RunResult r = ask_service(service.base_url(), {"Where is Beta defined?"});
  // Three citations were offered and the answer names c2, so only that one is printed, under its
  // old id and not renumbered to c1.
  EXPECT_EQ(r.out, "Beta is defined in its page.\n\nSources:\n[c2] concepts/beta.md#b-BetaDef1 - Beta\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  auto requests = service.requests();
  // This has to be fatal, since requests[0] is read next. The list is a copy taken after one run,
  // so the second run below does not add to it.
  ASSERT_EQ(requests.size(), 1u);
  const JsonValue& request = requests[0];
  EXPECT_EQ(request.find("path")->as_string(), "/v1/chat/completions");
  EXPECT_EQ(request.find("authorization")->as_string(), std::string("Bearer ") + kServiceKey);
  EXPECT_EQ(request.find("content_type")->as_string(), "application/json");
  auto body = core::records::json::parse_json(request.find("body")->as_string());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->find("model")->as_string(), "m");
  // The number is 0.2 rounded to a 32-bit float and then widened to a double. Comparing with plain
  // 0.2 would fail.
  EXPECT_EQ(body->find("temperature")->as_float(), 0.20000000298023224);
  EXPECT_EQ(body->pointer("/messages/0/content")->as_string(),
            "You answer questions using only the provided Wiki citations. Return strict JSON only.");
  const std::string& prompt = body->pointer("/messages/1/content")->as_string();
  // Only the tail of the prompt is fixed, so the instructions before the question may change
  // freely. Empty fields keep their name, as in "verification= ", and each content ends with a
  // space.
  EXPECT_TRUE(prompt.ends_with(
      "Question:\nWhere is Beta defined?\n\nWiki citations:\n"
      "[c1] page=concepts/beta.md title=Beta block=b-BetaH001 line=4 verification= source_doc= source_locator= "
      "content=Beta \n"
      "[c2] page=concepts/beta.md title=Beta block=b-BetaDef1 line=6 verification= source_doc= source_locator= "
      "content=Beta is defined here. #topic \n"
      "[c3] page=concepts/alpha.md title=Alpha block=b-AlphaP01 line=3 verification= source_doc= source_locator= "
      "content=Alpha links to [[Beta]] and ((b-BetaDef1)). "))
      << prompt;

  // JSON: the model and a session id of the service.
  r = ask_service(service.base_url(), {"defined", "--json"});
  EXPECT_EQ(r.status, 0);
  auto printed = core::records::json::parse_json(r.out);
  ASSERT_TRUE(printed) << r.out;
  EXPECT_EQ(printed->find("model_id")->as_string(), "m");
  // Only the prefix of the session id is fixed. The local fallback, by contrast, prints one
  // constant id.
  EXPECT_TRUE(printed->find("agent_session_id")->as_string().starts_with("cli-llm-"));
  EXPECT_EQ(printed->find("answer")->as_string(), "Beta is defined in its page.");
}

TEST_F(AskE2E, ServiceConfiguredThroughTheEnvironment) {
  StubService service(200, chat_reply(R"("plain words, not JSON")"));
  RunOptions o = options();
  o.env["LUMARQ_LLM_ENABLED"] = "true";
  // The three extra slashes must not show up in the request path checked below. The blanks around
  // the key must likewise be gone from the authorization header.
  o.env["LUMARQ_LLM_BASE_URL"] = service.base_url() + "///";
  o.env["LUMARQ_LLM_MODEL"] = "env-model";
  o.env["LUMARQ_LLM_API_KEY"] = " env-key ";
  RunResult r = run_cli({"ask", "defined"}, o);
  // Plain words name no citation ids, so the citation that was found is kept, and a warning says
  // that the raw answer is shown.
  EXPECT_EQ(r.out,
            "plain words, not JSON\n\nSources:\n[c1] concepts/beta.md#b-BetaDef1 - Beta\n\nWarnings: The LLM response "
            "was not strict JSON; showing the raw answer.\n");
  EXPECT_EQ(r.status, 0);
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].find("path")->as_string(), "/v1/chat/completions");
  EXPECT_EQ(requests[0].find("authorization")->as_string(), "Bearer env-key");
}

TEST_F(AskE2E, ServiceFailuresEndTheCommandWithoutTheKey) {
  // The error body quotes the key that ask_service passes along. The program repeats the body in
  // its message, so the key must have become *** by then.
  StubService failing(500, R"({"error":"quota for sk-e2e/key-7 is used up"})");
  RunResult r = ask_service(failing.base_url(), {"defined"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: LLM request returned 500 Internal Server Error: {\"error\":\"quota for *** is used up\"}\n");
  EXPECT_EQ(r.status, 1);
  r = ask_service(failing.base_url(), {"defined", "--json"});
  EXPECT_EQ(r.err,
            json_error(R"(LLM request returned 500 Internal Server Error: {\"error\":\"quota for *** is used up\"})"));
  EXPECT_EQ(r.status, 1);

  // Switched on with a model but no key: nothing is sent.
  r = run({"--llm-enabled", "--llm-base-url", failing.base_url(), "--llm-model", "m", "ask", "defined"});
  EXPECT_EQ(r.err, "error: LLM provider is enabled but API key is empty\n");
  EXPECT_EQ(r.status, 1);
  // The two requests are those of the two runs above. The count thus shows that the run without a
  // key stopped before sending, and that a status of 500 is not retried.
  EXPECT_EQ(failing.requests().size(), 2u);

  // Nothing listening.
  r = ask_service("http://127.0.0.1:1/v1", {"defined"});
  // Just the start is compared, as the rest describes the connection failure and is not fixed
  // here.
  EXPECT_TRUE(r.err.starts_with("error: LLM request failed: ")) << r.err;
  EXPECT_EQ(r.status, 1);

  // Only http and https.
  r = ask_service("file:///etc", {"defined"});
  EXPECT_EQ(r.err, "error: LLM request failed: unsupported URL scheme \"file\": only http and https are allowed\n");
  EXPECT_EQ(r.status, 1);
}

// Mended: a key the service sent back JSON-escaped was printed, in an error
// and in an answer.
TEST_F(AskE2E, TheKeyIsNeverPrintedInAnyFormTheServiceSendsItBack) {
  StubService echoing(200, chat_reply(R"("Your key: sk-e2e/key-7, sk-e2e\\/key-7 or \\u0073k-e2e\\/key\\u002d7.")"));
  RunResult r = ask_service(echoing.base_url(), {"defined"});
  EXPECT_EQ(r.out,
            "Your key: ***, *** or ***.\n\nSources:\n[c1] concepts/beta.md#b-BetaDef1 - Beta\n\nWarnings: The LLM "
            "response was not strict JSON; showing the raw answer.\n");
  EXPECT_EQ(r.status, 0);

  // An error body is shown as received, without decoding, so here a single backslash is enough to
  // put the escaped spelling before the program.
  StubService refusing(401, R"({"error":"key \u0073k-e2e\/key-7 refused"})");
  r = ask_service(refusing.base_url(), {"defined"});
  EXPECT_EQ(r.err, "error: LLM request returned 401 Unauthorized: {\"error\":\"key *** refused\"}\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace e2e
