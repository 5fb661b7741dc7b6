/*
 * Checks how options become provider settings, then how a provider answers. The settings tests are
 * pure conversions through llm_settings_from_args; the provider tests call complete, once where
 * the local fallback must answer and once against a local HTTP server that records what was sent.
 */
#include "cli/cli_llm_provider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/test_http_server.h"
#include "core/test_support/scoped_env.h"

namespace cli {
namespace {

TEST(LlmSettingsTest, AbsentOptionsGiveTheDefaults) {
  // LlmArgs{} skips the parser, so the 0.2 expected below comes from the record's own default and
  // not from the option table.
  CliLlmProvider settings = llm_settings_from_args(LlmArgs{});
  EXPECT_EQ(settings.base_url, "https://api.openai.com/v1");
  EXPECT_EQ(settings.api_key, "");
  EXPECT_EQ(settings.model, "");
  EXPECT_FLOAT_EQ(settings.temperature, 0.2f);
  EXPECT_FALSE(settings.enabled);
}

TEST(LlmSettingsTest, TextsAreKeptExactlyAsGiven) {
  CliLlmProvider settings = llm_settings_from_args(LlmArgs{true, "   ", " key ", " m ", 1.0f});
  EXPECT_EQ(settings.base_url, "   ");
  EXPECT_EQ(settings.api_key, " key ");
  EXPECT_EQ(settings.model, " m ");
  EXPECT_TRUE(settings.enabled);

  // A base URL that is given is never replaced: value_or puts in the default only for an absent
  // option.
  settings = llm_settings_from_args(LlmArgs{false, "", "", "", 1.0f});
  EXPECT_EQ(settings.base_url, "");
}

TEST(LlmSettingsTest, TemperatureIsClampedIntoZeroToTwo) {
  struct Case {
    float given;
    float expected;
  };
  // Both limits and an inner value must come through exactly, hence EXPECT_EQ; the infinities
  // clamp like any other number.
  const Case cases[] = {{-1.0f, 0.0f},
                        {5.0f, 2.0f},
                        {0.0f, 0.0f},
                        {2.0f, 2.0f},
                        {1.3f, 1.3f},
                        {-std::numeric_limits<float>::infinity(), 0.0f},
                        {std::numeric_limits<float>::infinity(), 2.0f}};
  for (const Case& c : cases) {
    LlmArgs args;
    args.llm_temperature = c.given;
    EXPECT_EQ(llm_settings_from_args(args).temperature, c.expected) << c.given;
  }
  // NaN is checked apart from the table because it compares unequal even to itself, so EXPECT_EQ
  // could not pass.
  LlmArgs nan_args;
  nan_args.llm_temperature = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(llm_settings_from_args(nan_args).temperature));
}

TEST(CliLlmProviderTest, UnconfiguredProviderAnswersFromTheLocalFallback) {
  // Switched on but without a model: the fallback, whatever the key.
  for (const LlmArgs& args : {LlmArgs{}, LlmArgs{true, std::nullopt, "k", " ", 0.2f}}) {
    // The blank model reaches the provider untrimmed, so it is complete, not the conversion, that
    // has to treat it as no model.
    CliLlmProvider provider = llm_settings_from_args(args);
    core::LlmResult result = provider.complete({"s", "u", core::LlmRequestKind::Ask});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->agent_session_id, "cli-local-fallback");
    EXPECT_EQ(result->model_id, "local-fallback");
  }
}

TEST(CliLlmProviderTest, ConfiguredProviderAsksTheServiceThroughTheHttpModule) {
  core::test_support::ScopedEnv env;
  // A proxy set in the surrounding environment could otherwise draw the request away from the test
  // server.
  env.unset("http_proxy");
  env.unset("all_proxy");
  // The two canned replies serve the two complete calls below in order.
  test_util::TestHttpServer server(
      {{200, R"({"choices":[{"message":{"role":"assistant","content":" Hi. "}}]})"}, {500, "model k overloaded"}});
  CliLlmProvider provider = llm_settings_from_args(LlmArgs{true, server.origin() + "/v1/", "k", "m", 0.2f});
  core::LlmResult result = provider.complete({"s", "u", core::LlmRequestKind::Ask});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->content, "Hi.");
  EXPECT_EQ(result->model_id, "m");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The base URL ends in a slash, yet the path must not hold a double one.
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer k");
  // The temperature is 0.2f widened to double, which prints as 0.20000000298023224.
  EXPECT_EQ(requests[0].body,
            R"({"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],"model":"m",)"
            R"("temperature":0.20000000298023224})");

  result = provider.complete({"s", "u", core::LlmRequestKind::Ask});
  ASSERT_FALSE(result);
  // The key "k" in the service's reply must come out as ***, so that an error text cannot carry
  // the secret.
  EXPECT_EQ(result.error(), "LLM request returned 500 Internal Server Error: model *** overloaded");
}

}  // namespace
}  // namespace cli
