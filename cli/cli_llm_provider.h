#pragma once
// CliLlmProvider: the command line's model provider, an immutable record of
// the settings built from the LLM options (--llm-* and their LUMARQ_LLM_*
// variables). The run function installs one into the process-wide slot of
// core/llm_provider.h; doctor builds its own copy to report on it.
//
// api_key is a secret: never log, print or store it; report only whether it
// is set.

#include <string>
#include <string_view>

#include "cli/cli_args.h"
#include "core/llm_provider.h"

namespace cli {

// The chat-completions endpoint used when neither --llm-base-url nor
// LUMARQ_LLM_BASE_URL is given.
inline constexpr std::string_view kDefaultLlmBaseUrl = "https://api.openai.com/v1";

struct CliLlmProvider final : core::WikiLlmProvider {
  std::string base_url;      // as given, untrimmed; kDefaultLlmBaseUrl when absent
  std::string api_key;       // as given, untrimmed; empty when absent
  std::string model;         // as given, untrimmed; empty when absent
  float temperature = 0.2f;  // within 0..2, or NaN as given
  bool enabled = false;

  // complete_chat (chat_client.h) on a copy of these settings, through the
  // HTTP module's transport; its result unchanged.
  [[nodiscard]] core::LlmResult complete(core::LlmRequest request) const override;
};

// The settings from the parsed options: texts kept exactly as given (nothing
// trimmed or checked), a missing base URL replaced by kDefaultLlmBaseUrl, a
// missing key or model empty, the temperature clamped into 0..2 (NaN stays
// NaN), the switch copied. Never fails.
[[nodiscard]] CliLlmProvider llm_settings_from_args(const LlmArgs& args);

}  // namespace cli
