// The libcurl module (liblumarq_http.so, built beside this test binary)
// against a server of the test's own on 127.0.0.1.

#include "cli/http_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/test_http_server.h"
#include "core/test_support/scoped_env.h"

namespace cli {
namespace {

using test_util::ServerReply;
using test_util::TestHttpServer;
using namespace std::chrono_literals;

// Sends its posts through module_http_transport, so a module that cannot be loaded shows up as a
// Create failure in these tests. The proxy variables are cleared before a test body runs, because
// libcurl reads them from the environment when it makes a transfer.
class HttpTransportTest : public ::testing::Test {
 protected:
  HttpTransportTest() {
    // A proxy of the machine running the tests must not take the local requests.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.unset(name);
    }
  }

  // Timeout and size cap keep their defaults, two minutes and 64 MiB; tests of those limits set
  // their own. The checks below compare with this key and body literally.
  static HttpPost post_to(std::string url) {
    HttpPost post;
    post.url = std::move(url);
    post.bearer_token = "sk-test-77";
    post.body = R"({"model":"m"})";
    return post;
  }

  static HttpResult post(const HttpPost& post) { return module_http_transport().post_json(post); }

  core::test_support::ScopedEnv env_;
};

TEST_F(HttpTransportTest, PostsTheJsonBodyWithTheBearerKey) {
  TestHttpServer server({{200, R"({"ok":true})"}});
  auto result = post(post_to(server.origin() + "/v1/chat/completions"));
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, R"({"ok":true})");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test-77");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // post_json passes "expect:" without a value, which makes libcurl leave the header out. For
  // larger bodies libcurl could otherwise send it and wait for an interim reply before the body.
  EXPECT_EQ(requests[0].headers.count("expect"), 0u);
  EXPECT_EQ(requests[0].body, R"({"model":"m"})");
}

// An exchange that completes is a result whatever its status; HttpFailure is for transfers that
// libcurl could not finish or that post_json refused to start.
TEST_F(HttpTransportTest, ErrorStatusIsAReplyWithItsBody) {
  TestHttpServer server({{503, "try later"}});
  auto result = post(post_to(server.origin() + "/x"));
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->status, 503);
  EXPECT_EQ(result->body, "try later");
}

TEST_F(HttpTransportTest, FailuresBeforeTheReplyHeadAreSendFailures) {
  ServerReply silent;
  silent.close_without_reply = true;
  ServerReply slow_head;
  slow_head.wait_before_head = 10s;
  TestHttpServer closing({silent});
  TestHttpServer slow({slow_head});

  struct Case {
    std::string url;
    std::chrono::milliseconds timeout;
    std::string description_part;
  };
  // The first three cases fail inside curl_easy_perform before on_header sets head_done, which
  // selects Send. The other four never connect: checked_scheme refuses ftp and file, and libcurl's
  // URL parser rejects the last two, so "localhost:1/v1" is not taken for an http URL.
  const Case cases[] = {
      {closing.origin() + "/v1", 10s, "Empty reply from server"},
      {slow.origin() + "/v1", 500ms, "timed out"},
      {"http://127.0.0.1:1/v1", 10s, "Couldn't connect to server"},
      {"ftp://127.0.0.1:1/x", 10s, "unsupported URL scheme \"ftp\": only http and https are allowed"},
      {"file:///etc/hostname", 10s, "unsupported URL scheme \"file\""},
      {"/chat/completions", 10s, "invalid URL"},
      {"localhost:1/v1", 10s, "invalid URL"},
  };
  for (const Case& c : cases) {
    HttpPost p = post_to(c.url);
    p.timeout = c.timeout;
    auto result = post(p);
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error().stage, HttpStage::Send) << c.url;
    EXPECT_NE(result.error().description.find(c.description_part), std::string::npos) << result.error().description;
  }
}

// The empty line that ends a 200 head sets head_done, so an error from then on is reported as
// Read.
TEST_F(HttpTransportTest, FailuresWhileReadingTheBodyAreReadFailures) {
  ServerReply slow_body{200, "late"};
  slow_body.wait_before_body = 10s;
  ServerReply cut{200, "0123456789"};
  // Ten bytes are sent but 100 announced, so libcurl reports 90 bytes remaining when the
  // connection closes.
  cut.declared_length = 100;
  TestHttpServer slow({slow_body});
  TestHttpServer early_close({cut});
  TestHttpServer large({{200, std::string(5000, 'x')}});

  HttpPost p = post_to(slow.origin() + "/v1");
  p.timeout = 500ms;
  auto timed_out = post(p);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().stage, HttpStage::Read);
  EXPECT_NE(timed_out.error().description.find("timed out"), std::string::npos) << timed_out.error().description;

  auto closed = post(post_to(early_close.origin() + "/v1"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().stage, HttpStage::Read);
  EXPECT_NE(closed.error().description.find("90 bytes remaining"), std::string::npos) << closed.error().description;

  p = post_to(large.origin() + "/v1");
  // on_body refuses the piece that would take the body past 4096 bytes and sets too_large, which
  // post_json reports in its own words instead of libcurl's write error. With a cap of 5000 the
  // last piece fills the remaining room exactly and is accepted.
  p.max_body_bytes = 4096;
  auto too_large = post(p);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), (HttpFailure{HttpStage::Read, "the reply is too large (more than 4096 bytes)"}));
  p.max_body_bytes = 5000;
  EXPECT_TRUE(post(p));  // exactly at the cap
}

TEST_F(HttpTransportTest, RedirectsKeepTheKeyOnTheirOwnHostOnly) {
  TestHttpServer other({{200, "from the other host"}});
  TestHttpServer same_final({{200, "moved here"}});
  ServerReply to_other{307, "redirect body", {{"Location", other.origin() + "/v1/chat/completions"}}};
  TestHttpServer first({to_other});

  auto result = post(post_to(first.origin() + "/v1/chat/completions"));
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->status, 200);
  // on_header empties the collected body at each status line, so "redirect body" from the first
  // reply cannot end up in front of this text.
  EXPECT_EQ(result->body, "from the other host");
  auto seen = other.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"model":"m"})");
  EXPECT_EQ(seen[0].headers.count("authorization"), 0u);  // another port is another host

  // On the same host and port the key goes along.
  ServerReply to_same{308, "", {{"Location", "/v2/chat/completions"}}};
  // The replies are used in order: the first request gets the 308, the one that follows the
  // redirect gets the 200.
  TestHttpServer same({to_same, {200, "second"}});
  result = post(post_to(same.origin() + "/v1/chat/completions"));
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->body, "second");
  auto both = same.requests();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].target, "/v2/chat/completions");
  EXPECT_EQ(both[1].header("authorization"), "Bearer sk-test-77");
}

// By default libcurl turns a POST into a GET after 301, 302 or 303; CURL_REDIR_POST_ALL in
// post_json prevents that. 307 and 308 keep method and body by definition.
TEST_F(HttpTransportTest, EveryFollowedRedirectKeepsThePostAndItsBody) {
  for (int status : {301, 302, 303, 307, 308}) {
    ServerReply moved{status, "", {{"Location", "/v2/chat/completions"}}};
    TestHttpServer server({moved, {200, "answered"}});
    auto result = post(post_to(server.origin() + "/v1/chat/completions"));
    ASSERT_TRUE(result) << status << ": " << result.error().description;
    EXPECT_EQ(result->body, "answered") << status;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u) << status;
    EXPECT_EQ(seen[1].method, "POST") << status;
    EXPECT_EQ(seen[1].target, "/v2/chat/completions") << status;
    EXPECT_EQ(seen[1].header("content-type"), "application/json") << status;
    EXPECT_EQ(seen[1].body, R"({"model":"m"})") << status;
  }
}

TEST_F(HttpTransportTest, RedirectToAnotherProtocolIsRefused) {
  ServerReply to_file{302, "", {{"Location", "file:///etc/hostname"}}};
  ServerReply to_ftp{307, "", {{"Location", "ftp://127.0.0.1:1/x"}}};
  for (const ServerReply& redirect : {to_file, to_ftp}) {
    TestHttpServer server({redirect});
    auto result = post(post_to(server.origin() + "/v1"));
    ASSERT_FALSE(result);
    // The redirect's own head did arrive, yet the stage is Send: on_header finds 302 / 100 == 3
    // together with a Location and leaves head_done false, since such a reply is not the final
    // one.
    EXPECT_EQ(result.error().stage, HttpStage::Send);
    EXPECT_NE(result.error().description.find("not supported"), std::string::npos) << result.error().description;
  }
}

TEST_F(HttpTransportTest, ProxyIsTakenFromTheEnvironment) {
  TestHttpServer proxy({{200, "via proxy"}});
  // Names under .invalid are reserved and do not resolve, so the answer can only come through the
  // proxy. The no_proxy variables are cleared because they could exempt the host from it.
  env_.set("http_proxy", proxy.origin());
  env_.unset("no_proxy");
  env_.unset("NO_PROXY");
  auto result = post(post_to("http://llm.invalid/v1/chat/completions"));
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->body, "via proxy");
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A proxy gets the full URL in the request line, where a server addressed directly gets only the
  // path.
  EXPECT_EQ(requests[0].target, "http://llm.invalid/v1/chat/completions");
}

// A code without a phrase gives an empty text, whether it lies in the usual range like 299 and 418
// or outside it like 0 and 999.
TEST(HttpReasonPhraseTest, StandardPhrasesAndNoneForOtherCodes) {
  const std::pair<long, std::string_view> cases[] = {{200, "OK"},
                                                     {401, "Unauthorized"},
                                                     {404, "Not Found"},
                                                     {429, "Too Many Requests"},
                                                     {500, "Internal Server Error"},
                                                     {503, "Service Unavailable"},
                                                     {418, ""},
                                                     {299, ""},
                                                     {0, ""},
                                                     {999, ""}};
  for (const auto& [status, phrase] : cases) EXPECT_EQ(http_reason_phrase(status), phrase) << status;
}

}  // namespace
}  // namespace cli
