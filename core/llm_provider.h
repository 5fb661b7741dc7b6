#pragma once
// The model provider: the one interface through which the wiki's features
// (answers to questions, ingest and maintenance planning) obtain a
// completion, its request and response records, and the process-wide slot
// that holds the installed provider.
//
// The command line owns the implementation (cli/cli_llm_provider.h) and
// installs it once per process, before any command runs; features reach it
// only through call_llm_provider. A provider's failure is one message text
// with no error kinds; callers pass it on or record it unchanged.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace core {

// Which feature asks; the local fallback chooses its reply by it. The values
// are fixed.
enum class LlmRequestKind : uint8_t { IngestPlan = 0, MaintenancePlan = 1, Ask = 2 };

struct LlmRequest {
  std::string system_prompt;  // sent in the system role
  std::string user_prompt;    // sent in the user role
  LlmRequestKind kind = LlmRequestKind::Ask;

  bool operator==(const LlmRequest&) const = default;
};

struct LlmResponse {
  std::string content;                          // the model's message text, trimmed
  std::optional<std::string> agent_session_id;  // identifies the completion
  std::optional<std::string> model_id;          // the model that answered

  bool operator==(const LlmResponse&) const = default;
};

// A completion or the provider's failure text.
using LlmResult = tl::expected<LlmResponse, std::string>;

// Read-only after construction and shared by reference counting, so one
// provider may serve several threads at once.
class WikiLlmProvider {
 public:
  virtual ~WikiLlmProvider() = default;

  // Answers one request; blocks until the answer or the failure is known.
  // Never throws.
  [[nodiscard]] virtual LlmResult complete(LlmRequest request) const = 0;

 protected:
  WikiLlmProvider() = default;
  WikiLlmProvider(const WikiLlmProvider&) = default;
  WikiLlmProvider& operator=(const WikiLlmProvider&) = default;
};

inline constexpr std::string_view kLlmProviderAlreadyInitialized = "wiki LLM provider already initialized";
inline constexpr std::string_view kLlmProviderNotInitialized = "Wiki LLM provider not initialized";

// A once-set cell for one provider: empty at start, set at most once, never
// cleared. Thread-safe; the lock covers only the swap or copy of the pointer,
// never a completion. LLM_PROVIDER is the process-wide one; tests use their own.
class LlmProviderSlot {
 public:
  LlmProviderSlot() = default;
  LlmProviderSlot(const LlmProviderSlot&) = delete;
  LlmProviderSlot& operator=(const LlmProviderSlot&) = delete;

  // Installs `provider` when the slot is empty. Otherwise the slot keeps its
  // provider, `provider` is released, and the result is
  // kLlmProviderAlreadyInitialized. A null provider leaves the slot empty.
  [[nodiscard]] tl::expected<void, std::string> set(std::shared_ptr<const WikiLlmProvider> provider);

  // complete() of the installed provider, its result unchanged; with an
  // empty slot kLlmProviderNotInitialized and the request is dropped.
  [[nodiscard]] LlmResult call(LlmRequest request) const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const WikiLlmProvider> provider_;
};

// LLM_PROVIDER.set: the run function installs the command line's provider
// here once per process and ignores the result.
[[nodiscard]] tl::expected<void, std::string> set_llm_provider(std::shared_ptr<const WikiLlmProvider> provider);

// LLM_PROVIDER.call: the only way the features reach the model.
[[nodiscard]] LlmResult call_llm_provider(LlmRequest request);

}  // namespace core
