#pragma once
// complete_chat: the body of CliLlmProvider::complete. Decides from the
// settings whether the OpenAI-compatible chat-completions service is used
// (switched on, base URL and model not blank) or the local fallback
// (local_fallback.h), sends exactly one request when the service is used,
// and turns the reply into an LlmResponse. Every failure is one message
// text; there is no retry and no fallback after a failure.
//
// The API key is a secret: it is sent only in the authorization header and
// never appears in what the service sends back: an error message (a reply
// body or a client description that quotes it) and the content of a
// successful reply have it replaced by "***", also where it is JSON-escaped
// (secret_mask.h), before anything prints, stores or logs them. An error
// shows at most kMaxShownErrorBodyBytes of a reply body.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "cli/cli_llm_provider.h"
#include "cli/http_transport.h"
#include "cli/secret_mask.h"
#include "core/llm_provider.h"

namespace cli {

// The whole exchange, from connecting to the end of the reply body.
inline constexpr std::chrono::milliseconds kChatTimeout = kDefaultHttpTimeout;
// The most of a reply body that is read.
inline constexpr size_t kMaxChatReplyBytes = kDefaultMaxReplyBytes;
// The most of an error reply's body that a message shows: enough for any
// service's error object, while a 60 MB body never floods the terminal.
inline constexpr size_t kMaxShownErrorBodyBytes = 4096;

// The base URL trimmed and stripped of every trailing "/", followed by
// "/chat/completions" unless it already ends with it.
std::string chat_completions_url(std::string_view base_url);

// The request body: compact JSON with sorted keys, the model untrimmed, the
// temperature widened to 64 bits (null when not a number).
std::string chat_request_body(std::string_view model, float temperature, const core::LlmRequest& request);

// An error reply's body as a message shows it: whole up to
// kMaxShownErrorBodyBytes, else its first kMaxShownErrorBodyBytes at most
// (never cut inside a character) followed by "... ({size} bytes in all)".
std::string shown_error_body(std::string_view body);

// Answers the request as described above, through `transport` when the
// service is used. Failures: "LLM provider is enabled but API key is
// empty", "failed to create HTTP client: {}", "LLM request failed: {}"
// (also a key unfit for a header, refused before anything is sent; the
// model goes into the body as given, escaped like any JSON text), "failed to read LLM
// response: {}", "LLM request returned {status} {reason}: {body}",
// "invalid LLM JSON response: {}", "LLM response did not include
// choices[0].message.content". The reply content is trimmed and masked.
[[nodiscard]] core::LlmResult complete_chat(const CliLlmProvider& settings, const core::LlmRequest& request,
                                            const HttpTransport& transport);

}  // namespace cli
