#include "core/llm_provider.h"

#include <utility>

namespace core {
namespace {

// The process-wide provider slot. Its members are constant-initialised, so it
// is usable from any static initialiser or thread.
LlmProviderSlot LLM_PROVIDER;

}  // namespace

tl::expected<void, std::string> LlmProviderSlot::set(std::shared_ptr<const WikiLlmProvider> provider) {
  std::lock_guard lock(mu_);
  if (provider_) return tl::unexpected(std::string(kLlmProviderAlreadyInitialized));
  provider_ = std::move(provider);
  return {};
}

LlmResult LlmProviderSlot::call(LlmRequest request) const {
  std::shared_ptr<const WikiLlmProvider> provider;
  {
    std::lock_guard lock(mu_);
    provider = provider_;
  }
  if (!provider) return tl::unexpected(std::string(kLlmProviderNotInitialized));
  return provider->complete(std::move(request));
}

tl::expected<void, std::string> set_llm_provider(std::shared_ptr<const WikiLlmProvider> provider) {
  return LLM_PROVIDER.set(std::move(provider));
}

LlmResult call_llm_provider(LlmRequest request) { return LLM_PROVIDER.call(std::move(request)); }

}  // namespace core
