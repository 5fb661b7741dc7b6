/*
 * Checks the slot that holds the wiki LLM provider: a call reaches the installed provider, while
 * an empty slot answers with an error. NamedProvider replaces a real model and echoes its name and
 * both prompts, so a reply shows which provider ran and with what input. Each slot test builds its
 * own slot, so nothing installed carries over to the next test.
 */
#include "core/llm_provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace core {
namespace {

// Answers with its own name and the request, and counts its calls.
class NamedProvider : public WikiLlmProvider {
 public:
  explicit NamedProvider(std::string name) : name_(std::move(name)) {}
  LlmResult complete(LlmRequest request) const override {
    ++calls_;
    if (request.user_prompt == "fail") return tl::unexpected(name_ + " failed");
    return LlmResponse{name_ + ":" + request.system_prompt + "/" + request.user_prompt, std::nullopt, name_};
  }
  int calls() const { return calls_; }

 private:
  std::string name_;
  // Mutable because complete is const yet has to count; atomic so that the count stays right when
  // calls overlap on several threads.
  mutable std::atomic<int> calls_{0};
};

TEST(LlmProviderSlotTest, EmptySlotFailsWithoutCallingAnything) {
  LlmProviderSlot slot;
  LlmResult result = slot.call({"s", "u", LlmRequestKind::Ask});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Wiki LLM provider not initialized");
}

TEST(LlmProviderSlotTest, SecondInstallIsRefusedAndTheFirstKeepsAnswering) {
  LlmProviderSlot slot;
  auto first = std::make_shared<NamedProvider>("first");
  auto second = std::make_shared<NamedProvider>("second");
  ASSERT_TRUE(slot.set(first));

  auto again = slot.set(second);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "wiki LLM provider already initialized");
  // The refused provider is released, not kept by the slot.
  EXPECT_EQ(second.use_count(), 1);

  LlmResult result = slot.call({"sys", "user", LlmRequestKind::IngestPlan});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (LlmResponse{"first:sys/user", std::nullopt, "first"}));
  EXPECT_EQ(first->calls(), 1);
  EXPECT_EQ(second->calls(), 0);
}

TEST(LlmProviderSlotTest, ProviderFailureTextPassesUnchanged) {
  LlmProviderSlot slot;
  ASSERT_TRUE(slot.set(std::make_shared<NamedProvider>("p")));
  LlmResult result = slot.call({"s", "fail", LlmRequestKind::MaintenancePlan});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "p failed");
}

TEST(LlmProviderSlotTest, NullProviderLeavesTheSlotEmpty) {
  LlmProviderSlot slot;
  // Installing null reports success but does not use up the slot, so the later set with a real
  // provider is accepted and not refused as a second install.
  ASSERT_TRUE(slot.set(nullptr));
  EXPECT_FALSE(slot.call({}));
  EXPECT_TRUE(slot.set(std::make_shared<NamedProvider>("late")));
  EXPECT_TRUE(slot.call({}));
}

// Pins the numbers, so reordering the enumerators or inserting one in front fails here.
TEST(LlmRequestKindTest, ValuesAreFixed) {
  EXPECT_EQ(static_cast<int>(LlmRequestKind::IngestPlan), 0);
  EXPECT_EQ(static_cast<int>(LlmRequestKind::MaintenancePlan), 1);
  EXPECT_EQ(static_cast<int>(LlmRequestKind::Ask), 2);
}

}  // namespace
}  // namespace core
