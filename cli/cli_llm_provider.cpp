/*
 * Turns the parsed LLM options into a settings record that is also the provider, and answers a
 * request by passing a copy of that record to complete_chat with the HTTP module's transport.
 */
#include "cli/cli_llm_provider.h"

#include <algorithm>
#include <cmath>

#include "cli/chat_client.h"

namespace cli {

core::LlmResult CliLlmProvider::complete(core::LlmRequest request) const {
  // Each call works on its own copy of the settings.
  const CliLlmProvider settings = *this;
  return complete_chat(settings, request, module_http_transport());
}

CliLlmProvider llm_settings_from_args(const LlmArgs& args) {
  CliLlmProvider settings;
  settings.base_url = args.llm_base_url.value_or(std::string(kDefaultLlmBaseUrl));
  settings.api_key = args.llm_api_key.value_or(std::string());
  settings.model = args.llm_model.value_or(std::string());
  // NaN goes around the clamp; 5.0 becomes 2.0.
  settings.temperature =
      std::isnan(args.llm_temperature) ? args.llm_temperature : std::clamp(args.llm_temperature, 0.0f, 2.0f);
  settings.enabled = args.llm_enabled;
  return settings;
}

}  // namespace cli
