#pragma once
// The built-in local fallback of the command line's model provider: fixed,
// conservative replies of the shapes that ask, ingest and maintain ask the
// model for, so that they run end to end without a model service. Only the
// ingest reply looks at the request (its user prompt); it never fails and
// reaches no network.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/llm_provider.h"
#include "core/records/json/json_value.h"

namespace cli {

inline constexpr std::string_view kFallbackSessionId = "cli-local-fallback";
inline constexpr std::string_view kFallbackModelId = "local-fallback";

// The reply for the request's kind, as compact JSON with sorted keys, with
// the fallback's session and model ids.
core::LlmResponse local_fallback_completion(const core::LlmRequest& request);

// The first line of `text` that, trimmed, is not empty and whose lower-cased
// (full Unicode mapping) trimmed form contains one of the lower-case
// `patterns`: that trimmed line with its letters as written. Lines end at
// line feeds; a carriage return before a line feed belongs to the break.
std::optional<std::string> first_line_containing(std::string_view text, std::span<const std::string_view> patterns);

// One concept of the ingest reply: action "create", one claim located in
// "imported document", no existing page, one tag.
core::records::json::JsonValue fallback_concept(std::string_view title, std::string_view summary,
                                                std::string_view claim, std::string_view tag, float confidence);

}  // namespace cli
