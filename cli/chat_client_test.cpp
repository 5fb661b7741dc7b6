/*
 * Tests the URL and body builders directly and complete_chat through a fake transport, so nothing
 * touches the network. The fake returns a scripted reply or failure and records each post, which
 * lets a test check both the outcome and what would have been sent. Settings go through
 * llm_settings_from_args, so its defaults are part of what is tested. The cases move from choosing
 * the fallback, through refused keys and failure messages, to masking and shortening of what the
 * service sends back.
 */
#include "cli/chat_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/cli_args.h"

namespace cli {
namespace {

// Records each post and answers with a scripted result.
class FakeTransport : public HttpTransport {
 public:
  explicit FakeTransport(HttpResult result) : result_(std::move(result)) {}
  HttpResult post_json(const HttpPost& post) const override {
    posts.push_back(post);
    // Returns a copy, so a repeated call would get the same answer and show up only as a second
    // entry in posts.
    return result_;
  }
  // Mutable because post_json is const in the interface.
  mutable std::vector<HttpPost> posts;

 private:
  HttpResult result_;
};

HttpResult reply(long status, std::string body) { return HttpReply{status, std::move(body)}; }

// The default key is the one that the failure and masking cases plant in replies and then look for
// in the result.
CliLlmProvider service(std::string key = "sk-secret-42", std::string model = "m") {
  return llm_settings_from_args(LlmArgs{true, "http://127.0.0.1:1/v1", std::move(key), std::move(model), 0.0f});
}

// One-letter prompts keep the expected request bodies short enough to read.
const core::LlmRequest kAsk{"s", "u", core::LlmRequestKind::Ask};

TEST(ChatUrlTest, TrailingSlashesGoAndTheSuffixIsAddedOnce) {
  // The spelling "Chat/Completions" does not count as the suffix, so it gets a second one. A base
  // of slashes alone strips down to nothing and leaves just the path.
  const std::pair<std::string, std::string> cases[] = {
      {"https://llm.example/v1", "https://llm.example/v1/chat/completions"},
      {"https://llm.example/v1/", "https://llm.example/v1/chat/completions"},
      {"https://llm.example/v1///", "https://llm.example/v1/chat/completions"},
      {"  http://127.0.0.1:8080/v1 \n", "http://127.0.0.1:8080/v1/chat/completions"},
      {"https://llm.example/v1/chat/completions", "https://llm.example/v1/chat/completions"},
      {"https://llm.example/v1/chat/completions/", "https://llm.example/v1/chat/completions"},
      {"https://llm.example/v1/Chat/Completions", "https://llm.example/v1/Chat/Completions/chat/completions"},
      {"///", "/chat/completions"},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(chat_completions_url(base), url) << base;
}

TEST(ChatRequestBodyTest, CompactSortedJsonWithTheWidenedTemperature) {
  // A whole number keeps its fraction: 0.0f is written as 0.0, not 0.
  EXPECT_EQ(
      chat_request_body("m", 0.0f, {"s", "u", core::LlmRequestKind::Ask}),
      R"({"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],"model":"m","temperature":0.0})");
  // The float nearest to 0.2 shows its extra digits once widened to a double. The quote, newline
  // and control character are escaped, while the umlaut and sharp s stay as plain UTF-8.
  EXPECT_EQ(chat_request_body(" m ", 0.2f, {"a\"b\n", "Grüße\x01", core::LlmRequestKind::IngestPlan}),
            "{\"messages\":[{\"content\":\"a\\\"b\\n\",\"role\":\"system\"},{\"content\":\"Grüße\\u0001\",\"role\":"
            "\"user\"}],\"model\":\" m \",\"temperature\":0.20000000298023224}");
  // JSON has no NaN, so the member stays in the body with the value null.
  EXPECT_TRUE(
      chat_request_body("m", std::numeric_limits<float>::quiet_NaN(), kAsk).ends_with(",\"temperature\":null}"));
}

TEST(CompleteChatTest, LocalFallbackUnlessSwitchedOnWithBaseUrlAndModel) {
  struct Case {
    LlmArgs args;
    bool fallback;
  };
  // Each fallback row breaks one condition: switched off, blank model, blank URL, empty model. An
  // absent URL differs from a blank one, since it takes the default and the service is used.
  const Case cases[] = {
      {LlmArgs{false, "http://h/v1", "k", "m", 0.2f}, true}, {LlmArgs{true, "http://h/v1", "k", " \t", 0.2f}, true},
      {LlmArgs{true, "  ", "k", "m", 0.2f}, true},           {LlmArgs{true, "http://h/v1", "", "", 0.2f}, true},
      {LlmArgs{true, std::nullopt, "k", "m", 0.2f}, false},  // the default endpoint
      {LlmArgs{true, "http://h/v1", "k", "m", 0.2f}, false},
  };
  for (const Case& c : cases) {
    FakeTransport transport(reply(200, R"({"choices":[{"message":{"content":"hi"}}]})"));
    auto result = complete_chat(llm_settings_from_args(c.args), kAsk, transport);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->model_id == "local-fallback", c.fallback);
    // The fallback must not post at all; the service gets exactly one request.
    EXPECT_EQ(transport.posts.size(), c.fallback ? 0u : 1u);
  }
}

TEST(CompleteChatTest, OneRequestWithTheTrimmedKeyAndTheSettings) {
  FakeTransport transport(reply(200, R"({"choices":[{"message":{"content":"  Answer.\n"}}],"id":"x"})"));
  // Every text value has blanks around it. They go from the URL and the key, but the model keeps
  // them both in the body and in the answer's model_id.
  CliLlmProvider settings = llm_settings_from_args(LlmArgs{true, " http://127.0.0.1:9/v1/ ", " sk-1 ", " m ", 0.0f});
  auto result = complete_chat(settings, kAsk, transport);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->content, "Answer.");
  EXPECT_EQ(result->model_id, " m ");
  ASSERT_TRUE(result->agent_session_id);
  const std::string& session = *result->agent_session_id;
  EXPECT_TRUE(session.starts_with("cli-llm-")) << session;
  EXPECT_GT(session.size(), 8u + 12u);  // milliseconds since 1970: 13 digits today
  // The search starts at index 8, just past the prefix "cli-llm-", and finds nothing but digits.
  EXPECT_EQ(session.find_first_not_of("0123456789", 8), std::string::npos) << session;

  ASSERT_EQ(transport.posts.size(), 1u);
  const HttpPost& post = transport.posts[0];
  EXPECT_EQ(post.url, "http://127.0.0.1:9/v1/chat/completions");
  EXPECT_EQ(post.bearer_token, "sk-1");
  EXPECT_EQ(
      post.body,
      R"({"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],"model":" m ","temperature":0.0})");
  // The limits are spelled out as 120 seconds and 64 MiB, so a change to the default constants
  // shows up here.
  EXPECT_EQ(post.timeout, std::chrono::seconds(120));
  EXPECT_EQ(post.max_body_bytes, size_t{64} << 20);
}

TEST(CompleteChatTest, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::string key;
    std::string model;
    std::string error;
  };
  const std::string header_error =
      "LLM request failed: the API key contains a character that an HTTP header cannot carry";
  // The blank key is trimmed to nothing and gets its own message; the others hold a control
  // character that trimming leaves in place. The row with a NUL passes its length, 6, because the
  // text would otherwise end at the NUL.
  const Case cases[] = {
      {" \t ", "m", "LLM provider is enabled but API key is empty"},
      {"sk-a\nb", "m", header_error},
      {"sk-a\rb", "m", header_error},
      {std::string("sk-a\0b", 6), "m", header_error},
      {"sk-a\x7f", "m", header_error},
  };
  for (const Case& c : cases) {
    // The scripted reply would give another error, so a request that slipped through would fail on
    // the message as well as on the post count.
    FakeTransport transport(reply(200, "{}"));
    auto result = complete_chat(service(c.key, c.model), kAsk, transport);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(transport.posts.empty());
  }
}

TEST(CompleteChatTest, ModelWithControlCharactersIsSentEscapedInTheBody) {
  FakeTransport transport(reply(200, R"({"choices":[{"message":{"content":"hi"}}]})"));
  // The length 13 keeps the final NUL in the string. Such a model is accepted, unlike such a key,
  // because it travels only in the JSON body, where these characters are escaped.
  const std::string model("m\r\nX-Evil: 1\0", 13);
  auto result = complete_chat(service("sk-ok", model), kAsk, transport);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->model_id, model);
  ASSERT_EQ(transport.posts.size(), 1u);
  EXPECT_NE(transport.posts[0].body.find(R"("model":"m\r\nX-Evil: 1\u0000")"), std::string::npos)
      << transport.posts[0].body;
}

TEST(CompleteChatTest, EachFailureHasItsMessageAndNeverShowsTheKey) {
  struct Case {
    HttpResult result;
    std::string error;
  };
  // The first three rows cover the transport stages, the next five the statuses outside 200 to
  // 299, and the last two a good status with a body that is not JSON. A redirect counts as a
  // failure, and the stray byte 0xFF is shown as U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {tl::unexpected(HttpFailure{HttpStage::Create, "cannot load module"}),
       "failed to create HTTP client: cannot load module"},
      {tl::unexpected(HttpFailure{HttpStage::Send, "Couldn't connect to server (sk-secret-42)"}),
       "LLM request failed: Couldn't connect to server (***)"},
      {tl::unexpected(HttpFailure{HttpStage::Read, "Operation timed out"}),
       "failed to read LLM response: Operation timed out"},
      {reply(500, "boom: key sk-secret-42 rejected"),
       "LLM request returned 500 Internal Server Error: boom: key *** rejected"},
      {reply(401, R"({"error":{"message":"bad key"}})"),
       R"(LLM request returned 401 Unauthorized: {"error":{"message":"bad key"}})"},
      {reply(418, ""), "LLM request returned 418 <unknown status code>: "},
      {reply(302, "moved"), "LLM request returned 302 Found: moved"},
      {reply(502, "bad \xFF byte"), "LLM request returned 502 Bad Gateway: bad \xEF\xBF\xBD byte"},
      {reply(200, "not json"), "invalid LLM JSON response: expected ident at line 1 column 2"},
      {reply(200, ""), "invalid LLM JSON response: EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    FakeTransport transport(c.result);
    auto result = complete_chat(service(), kAsk, transport);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
    // Checked for every row, also for those whose reply never mentions the key.
    EXPECT_EQ(result.error().find("sk-secret-42"), std::string::npos);
  }
}

TEST(CompleteChatTest, ReplyWithoutUsableContent) {
  // All of these are valid JSON, so parsing succeeds and the content lookup is what fails: the
  // path breaks off early, or it ends at null, a number or blank text.
  const std::string bodies[] = {
      R"({})",
      R"({"choices":[]})",
      R"({"choices":[{"message":{"content":null}}]})",
      R"({"choices":[{"message":{"content":5}}]})",
      R"({"choices":[{"message":{"content":" \n\t"}}]})",
      R"({"choices":[{"message":{"role":"assistant"}}]})",
      R"([1,2])",
  };
  for (const std::string& body : bodies) {
    FakeTransport transport(reply(200, body));
    auto result = complete_chat(service(), kAsk, transport);
    ASSERT_FALSE(result) << body;
    EXPECT_EQ(result.error(), "LLM response did not include choices[0].message.content");
  }
  // Any 2xx status is a success.
  FakeTransport created(reply(201, R"({"choices":[{"message":{"content":"ok"}}]})"));
  // Status 201 stands for the rest of the range.
  EXPECT_TRUE(complete_chat(service(), kAsk, created));
}

// Mended: an error body or a successful reply that quoted the key
// JSON-escaped was printed (and, by ingest and maintain, stored) as it came.
TEST(CompleteChatTest, TheKeyIsMaskedInEveryFormTheServiceSendsItBack) {
  const std::string escaped = R"(sk-secret\u002d42)";  // "sk-secret-42" with its "-" escaped, as in a JSON string
  // An error body is shown without being parsed, so the masking itself has to recognise the
  // escaped spelling of the key.
  FakeTransport failing(reply(401, R"({"error":"key )" + escaped + R"( unknown"})"));
  auto failed = complete_chat(service(), kAsk, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), R"(LLM request returned 401 Unauthorized: {"error":"key *** unknown"})");

  // The content of a good reply: once escaped in the reply, twice where the
  // model wrote JSON into its content.
  FakeTransport echoing(reply(
      200, R"({"choices":[{"message":{"content":"Your key is sk-secret-42 or {\"k\":\"sk-secret\\u002d42\"}"}}]})"));
  auto answered = complete_chat(service(), kAsk, echoing);
  ASSERT_TRUE(answered) << answered.error();
  // Parsing removes one level of escaping, which leaves the second key still escaped inside the
  // content. Both spellings must end up as "***".
  EXPECT_EQ(answered->content, R"(Your key is *** or {"k":"***"})");
}

// Mended: a 60 MB error body went whole into the message.
TEST(CompleteChatTest, AnErrorShowsTheStartOfALongBodyOnly) {
  // With 4095 bytes before it, the two-byte character takes bytes 4096 and 4097, so the limit
  // falls in its middle.
  std::string body(kMaxShownErrorBodyBytes - 1, 'x');
  body += "\xC3\xA9";  // a character across the cut
  body += std::string(1000, 'y');
  FakeTransport transport(reply(500, body));
  auto result = complete_chat(service(), kAsk, transport);
  ASSERT_FALSE(result);
  // The whole character is left out, so 4095 bytes are shown. The total is 4095 + 2 + 1000 = 5097.
  EXPECT_EQ(result.error(), "LLM request returned 500 Internal Server Error: " +
                                std::string(kMaxShownErrorBodyBytes - 1, 'x') + "... (5097 bytes in all)");
  // At exactly the limit, nothing is cut and no size is added.
  EXPECT_EQ(shown_error_body(std::string(kMaxShownErrorBodyBytes, 'z')), std::string(kMaxShownErrorBodyBytes, 'z'));
}

}  // namespace
}  // namespace cli
