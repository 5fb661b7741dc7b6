#pragma once
// How the model-assisted features reach the model: one blocking call that
// takes a request and gives the provider's response or failure text. The
// program passes call_llm_provider (the process-wide provider slot); tests
// pass a stand-in.

#include <functional>

#include "core/llm_provider.h"

namespace core::index::llm_workflow {

using LlmCompletion = std::function<LlmResult(LlmRequest)>;

}  // namespace core::index::llm_workflow
