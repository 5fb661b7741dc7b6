/*
 * Runs the ask command against a temporary index and a scripted model, so no provider is called.
 * Each case gives the model's reply up front, and the fixture records the prompts sent, which lets
 * a test check both what the model was asked and whether it was reached. Expected output is
 * compared whole, in text and in JSON.
 */
#include "cli/llm_commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/handler_test_util.h"
#include "core/index/query/query_test_util.h"

namespace cli {
namespace {

using core::index::test_util::IndexFixture;
using test_util::HandlerRun;
using test_util::run_handler;

class AskCommandTest : public ::testing::Test, public IndexFixture {
 protected:
  // run_ask_with on this index with `stdin_text` as standard input and a
  // model that answers `reply`; records the prompts it was given.
  HandlerRun ask(const AskArgs& args, core::LlmResult reply, bool json = false, const std::string& stdin_text = "") {
    std::istringstream in(stdin_text);
    // Captures by reference, which holds because the handler finishes before `reply` and `in` go
    // out of scope.
    auto complete = [&](core::LlmRequest request) {
      prompts.push_back(request.user_prompt);
      return reply;
    };
    return run_handler(wiki(), [&](const PrepareWiki& prepare, std::ostream& out) {
      return run_ask_with(json, args, prepare, complete, in, out);
    });
  }

  // User prompts in call order; they add up over the `ask` calls of one test.
  std::vector<std::string> prompts;
};

// The fixed ids come back as agent_session_id and model_id in the JSON output.
core::LlmResult answer(std::string content) { return core::LlmResponse{std::move(content), "s-1", "m-1"}; }

TEST_F(AskCommandTest, MissingQuestionFailsBeforeTheWikiIsTouched) {
  // Three ways to have no question: no value, a blank value, and --stdin with blank input.
  for (const AskArgs& args :
       {AskArgs{std::nullopt, false, 8}, AskArgs{" \n", false, 8}, AskArgs{std::nullopt, true, 8}}) {
    HandlerRun run = ask(args, answer("{}"), false, "  \t\n");
    EXPECT_EQ(run.error(), "missing question; pass it as an argument or use --stdin");
    EXPECT_EQ(run.prepared, 0);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(prompts.empty());
}

TEST_F(AskCommandTest, AnswerWithItsSourcesAsTextOrJson) {
  index_page("concepts/alpha.md", "# Alpha ^b-AlphaH01\n\nAlpha is first. ^b-AlphaP01\n");
  // The page yields two citations, the heading as c1 and the paragraph as c2. The reply names c2
  // alone, so only that one is listed under Sources.
  HandlerRun run = ask(AskArgs{std::nullopt, true, 8},
                       answer(R"({"answer":"Alpha is first.","citation_ids":["c2"],"warnings":["thin"]})"), false,
                       "  what is alpha \n");
  EXPECT_EQ(run.error(), "");
  EXPECT_EQ(run.prepared, 1);
  EXPECT_EQ(run.out, "Alpha is first.\n\nSources:\n[c2] concepts/alpha.md#b-AlphaP01 - Alpha\n\nWarnings: thin\n");
  ASSERT_EQ(prompts.size(), 1u);
  // The prompt holds the question without the spaces and line feed around it.
  EXPECT_NE(prompts[0].find("Question:\nwhat is alpha\n\nWiki citations:\n[c1] page=concepts/alpha.md"),
            std::string::npos);

  // A limit of 1 leaves only the heading, c1. The reply names no citations, yet c1 is still in the
  // result.
  run = ask(AskArgs{"alpha", false, 1}, answer(R"({"answer":"A."})"), true);
  EXPECT_EQ(run.error(), "");
  EXPECT_EQ(run.out,
            "{\n  \"question\": \"alpha\",\n  \"answer\": \"A.\",\n  \"citations\": [\n    {\n"
            "      \"id\": \"c1\",\n      \"page_id\": \"concepts/alpha.md\",\n      \"page_title\": \"Alpha\",\n"
            "      \"block_id\": \"b-AlphaH01\",\n      \"block_kind\": \"heading\",\n      \"src_line\": 1,\n"
            "      \"content\": \"Alpha\",\n      \"source_doc\": null,\n      \"source_locator\": null,\n"
            "      \"model_id\": null,\n      \"agent_session_id\": null,\n      \"confidence\": null,\n"
            "      \"verification\": null\n    }\n  ],\n  \"model_id\": \"m-1\",\n  \"agent_session_id\": \"s-1\",\n"
            "  \"warnings\": []\n}\n");
}

TEST_F(AskCommandTest, FailureIsItsMessageAlone) {
  index_page("concepts/alpha.md", "Alpha is first.\n");
  // The page is indexed under a matching word, and the error comes from the model's reply.
  HandlerRun run = ask(AskArgs{"alpha", false, 8}, tl::unexpected(std::string("LLM request failed: refused")));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().joined(), "LLM request failed: refused");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace cli
