/*
 * Cuts, cleans and searches the text that goes into prompts or comes back in model replies. No
 * function keeps state between calls. Limits are counted in scalar values through the UTF-8
 * helpers, while slashes, line feeds and JSON delimiters are handled as single bytes, which is
 * sound because an ASCII byte never occurs inside a longer UTF-8 sequence. The list functions
 * clean an element first and count it against the limit only if it is kept.
 */
#include "core/index/llm_workflow/planner_text.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/base/ascii.h"
#include "core/base/utf8.h"
#include "core/index/llm_workflow/unicode_text.h"

namespace core::index::llm_workflow {
namespace {

using base::ascii_lower;
using base::trim_unicode_whitespace;

constexpr size_t kMaxTags = 12;
// A reply that fails is shown cut to this many characters.
constexpr size_t kFailedReplyChars = 1200;

std::string_view trim_dashes(std::string_view text) {
  size_t begin = text.find_first_not_of('-');
  // An all-dash text must leave here, before npos enters the length calculation. Otherwise
  // "--a-b-" gives begin 2, last 4 and so the 3 characters "a-b". The result views the input.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of('-') - begin + 1);
}

// One tag normalised; empty when nothing is left.
std::string normalize_tag(std::string_view tag) {
  std::string_view text = trim_unicode_whitespace(tag);
  // For a text of only "#" the search yields npos; the minimum turns that into the full size, as
  // remove_prefix must not go past the end.
  text.remove_prefix(std::min(text.find_first_not_of('#'), text.size()));
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t begin = pos;
    char32_t cp = next_scalar(text, pos);
    if (cp == '-' || cp == '_' || cp == '/' || is_alphanumeric(cp)) {
      if (cp < 0x80) {
        out += ascii_lower(static_cast<char>(cp));
      } else {
        // Non-ASCII characters are copied byte for byte, so capitals such as "Ü" keep their case.
        out.append(text.substr(begin, pos - begin));
      }
    } else {
      out += '-';
    }
  }
  // Trimming comes after the replacement so that dashes made from other characters go too: "x++"
  // becomes "x--" and then "x".
  return std::string(trim_dashes(out));
}

}  // namespace

std::string truncate_text(std::string_view text, size_t limit) {
  size_t prefix = scalar_prefix_bytes(text, limit);
  // A prefix that covers the whole text means nothing was cut, which also keeps an empty text
  // unmarked at limit 0.
  if (prefix == text.size()) return std::string(text);
  std::string out(text.substr(0, prefix));
  out += kTruncatedMarker;
  return out;
}

std::string invalid_plan_reply(std::string_view plan_name, std::string_view error, std::string_view reply) {
  return fmt::format("invalid LLM {} JSON: {}; response={}", plan_name, error, truncate_text(reply, kFailedReplyChars));
}

std::optional<std::string> clean_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(*text);
  // The comparison is case-sensitive and follows the trimming: " null " is absent, "NULL" stays a
  // text.
  if (trimmed.empty() || trimmed == "null") return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> clean_optional_path(const std::optional<std::string>& path) {
  std::optional<std::string> cleaned = clean_optional_text(path);
  if (cleaned) std::replace(cleaned->begin(), cleaned->end(), '\\', '/');
  return cleaned;
}

std::string flatten_line_feeds(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::vector<std::string> normalize_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  for (const std::string& tag : tags) {
    if (kept.size() == kMaxTags) break;
    std::string normalized = normalize_tag(tag);
    // Repeats are compared in normalised form, so "#Graph" and " #GRAPH " count as one tag.
    if (normalized.empty() || std::find(kept.begin(), kept.end(), normalized) != kept.end()) continue;
    kept.push_back(std::move(normalized));
  }
  return kept;
}

std::vector<std::string> collect_trimmed_strings(std::vector<std::string> items, size_t limit) {
  std::vector<std::string> kept;
  for (std::string& item : items) {
    // Tested before the item is looked at, so a limit of 0 keeps nothing.
    if (kept.size() == limit) break;
    std::string_view trimmed = trim_unicode_whitespace(item);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  return kept;
}

std::optional<std::string_view> find_json_object(std::string_view text) {
  bool in_string = false;
  bool escaped = false;
  size_t depth = 0;
  size_t start = 0;
  // Braces, quotes and backslashes are ASCII, so walking bytes sees the same
  // characters as walking scalar values.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (escaped) {
      escaped = false;
    } else if (in_string) {
      if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      // Backslashes matter only inside strings; outside one, as in x \{, the brace still opens an
      // object.
      in_string = true;
    } else if (c == '{') {
      if (depth == 0) start = i;
      ++depth;
    } else if (c == '}' && depth > 0) {
      // A stray "}" at depth 0 never gets here, so the unsigned depth cannot wrap. For
      // {"a":{"b":2}} the depth runs 1, 2, 1, 0 and the outer object is returned.
      if (--depth == 0) return text.substr(start, i - start + 1);
    }
  }
  return std::nullopt;
}

}  // namespace core::index::llm_workflow
