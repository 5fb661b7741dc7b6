#pragma once
// Test helper for the model-assisted features: a stand-in for the model that
// records every request and answers each with one scripted result.

#include <string>
#include <utility>
#include <vector>

#include "core/index/llm_workflow/llm_completion.h"

namespace core::index::test_util {

struct ScriptedModel {
  LlmResult reply;
  std::vector<LlmRequest> requests{};

  llm_workflow::LlmCompletion completion() {
    return [this](LlmRequest request) {
      requests.push_back(std::move(request));
      return reply;
    };
  }
};

// A reply of the model "model-1" in the session "session-1".
inline LlmResult model_reply(std::string content) { return LlmResponse{std::move(content), "session-1", "model-1"}; }

}  // namespace core::index::test_util
