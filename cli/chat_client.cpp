/*
 * Answers one LLM request, either with the local fallback or with a single post through the given
 * transport. The settings are checked first, then the key, and only then are the URL and JSON body
 * built. The reply passes through UTF-8 repair, the status check, JSON parsing and the content
 * lookup, and the first step that fails decides the message. Text that came from the transport or
 * the service is masked before it goes into an answer or a status error.
 */
#include "cli/chat_client.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "cli/local_fallback.h"
#include "core/base/utf8.h"
#include "core/records/json/json_reader.h"
#include "core/records/json/json_value.h"
#include "core/records/json/json_writer.h"

namespace cli {
namespace {

using core::records::json::JsonValue;

constexpr std::string_view kChatPath = "/chat/completions";
constexpr std::string_view kContentPointer = "/choices/0/message/content";
constexpr std::string_view kSessionPrefix = "cli-llm-";
constexpr std::string_view kUnknownStatus = "<unknown status code>";

using core::base::is_blank;

tl::unexpected<std::string> fail(std::string_view context, std::string_view description) {
  return tl::unexpected(fmt::format("{}: {}", context, description));
}

// A byte that an HTTP header value cannot carry: a control character other
// than the tab.
bool unfit_for_header(char c) {
  // Without the cast, a byte such as 0xC3 would be negative where char is signed, and would count
  // as a control character.
  auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

int64_t unix_millis_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0, so the session id never carries a minus sign.
  return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

// The message that a transport failure at `stage` is reported under.
std::string_view stage_context(HttpStage stage) {
  switch (stage) {
    case HttpStage::Create:
      return "failed to create HTTP client";
    case HttpStage::Send:
      return "LLM request failed";
    case HttpStage::Read:
      break;
  }
  // Read ends up here, as would a value outside the enum, so every path returns a text.
  return "failed to read LLM response";
}

std::string status_text(long status) {
  std::string_view phrase = http_reason_phrase(status);
  // A status without a known phrase still shows its number: 418 becomes "418 <unknown status
  // code>".
  return fmt::format("{} {}", status, phrase.empty() ? kUnknownStatus : phrase);
}

}  // namespace

std::string chat_completions_url(std::string_view base_url) {
  // Whitespace must go first, or a trailing blank would hide the slashes from the loop below.
  std::string_view url = core::base::trim_unicode_whitespace(base_url);
  while (url.ends_with('/')) url.remove_suffix(1);
  // The comparison is case-sensitive and runs after the slashes are gone, so
  // ".../chat/completions/" is recognised too.
  if (url.ends_with(kChatPath)) return std::string(url);
  return std::string(url) + std::string(kChatPath);
}

std::string chat_request_body(std::string_view model, float temperature, const core::LlmRequest& request) {
  auto message = [](std::string_view role, const std::string& content) {
    JsonValue value = JsonValue::object();
    value.set("content", content);
    value.set("role", std::string(role));
    return value;
  };
  JsonValue body = JsonValue::object();
  body.set("messages",
           JsonValue::Array{message("system", request.system_prompt), message("user", request.user_prompt)});
  body.set("model", std::string(model));
  body.set("temperature", static_cast<double>(temperature));  // NaN becomes null
  return core::records::json::to_json_text(body, core::records::json::JsonStyle::Compact);
}

std::string shown_error_body(std::string_view body) {
  // A body of exactly 4096 bytes is still shown whole.
  if (body.size() <= kMaxShownErrorBodyBytes) return std::string(body);
  return fmt::format("{}... ({} bytes in all)", core::base::utf8_prefix(body, kMaxShownErrorBodyBytes), body.size());
}

core::LlmResult complete_chat(const CliLlmProvider& settings, const core::LlmRequest& request,
                              const HttpTransport& transport) {
  // Checked before the key, so a missing key is no error while the fallback answers.
  if (!settings.enabled || is_blank(settings.base_url) || is_blank(settings.model)) {
    return local_fallback_completion(request);
  }
  std::string_view key = core::base::trim_unicode_whitespace(settings.api_key);
  if (key.empty()) return tl::unexpected(std::string("LLM provider is enabled but API key is empty"));
  // Looks at the trimmed key: a newline at its end has already been dropped, one in the middle is
  // refused.
  if (std::any_of(key.begin(), key.end(), unfit_for_header)) {
    return fail("LLM request failed", "the API key contains a character that an HTTP header cannot carry");
  }

  HttpPost post;
  post.url = chat_completions_url(settings.base_url);
  post.bearer_token = std::string(key);
  post.body = chat_request_body(settings.model, settings.temperature, request);
  post.timeout = kChatTimeout;
  post.max_body_bytes = kMaxChatReplyBytes;
  auto reply = transport.post_json(post);
  if (!reply) return fail(stage_context(reply.error().stage), mask_secret(reply.error().description, key));

  // Invalid bytes become U+FFFD here, so the error text and the JSON parser both work on valid
  // UTF-8.
  std::string body = core::base::to_utf8_lossy(reply->body);
  if (reply->status < 200 || reply->status > 299) {
    // Masking comes before shortening: a key lying across the cut would otherwise leave its first
    // part unmasked. The byte count shown is therefore that of the repaired and masked body.
    return tl::unexpected(fmt::format("LLM request returned {}: {}", status_text(reply->status),
                                      shown_error_body(mask_secret(body, key))));
  }
  auto document = core::records::json::parse_json(body);
  if (!document) return fail("invalid LLM JSON response", document.error().to_string());
  // The pointer is null when any step of the path is absent, so it is tested before the type and
  // the text.
  const JsonValue* content = document->pointer(kContentPointer);
  if (!content || !content->is_string() || is_blank(content->as_string())) {
    return tl::unexpected(std::string("LLM response did not include choices[0].message.content"));
  }
  // Masks the parsed content, where the reply's own JSON escapes are already resolved.
  return core::LlmResponse{mask_secret(core::base::trim_unicode_whitespace(content->as_string()), key),
                           fmt::format("{}{}", kSessionPrefix, unix_millis_now()), settings.model};
}

}  // namespace cli
