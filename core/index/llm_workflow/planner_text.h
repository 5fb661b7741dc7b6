#pragma once
// Text helpers shared by ask and the model planners: cutting a text to a
// budget of characters, tag normalisation, the trimmed non-blank strings of
// a reply, and finding the JSON object inside a model's reply. (Slugs are the
// ingest workflow's: workflow::slugify.)
//
// A character is one Unicode scalar value; trimming removes Unicode white
// space at both ends. None of these fails.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::index::llm_workflow {

// Appended to a cut text (13 characters).
inline constexpr std::string_view kTruncatedMarker = "\n\n[truncated]";

// The text itself when it has at most `limit` characters; otherwise its first
// `limit` characters followed by kTruncatedMarker (longer than the limit).
std::string truncate_text(std::string_view text, size_t limit);

// The failure of a planner whose reply has no usable plan: "invalid LLM
// {plan_name} JSON: {error}; response={reply cut to 1200 characters}".
std::string invalid_plan_reply(std::string_view plan_name, std::string_view error, std::string_view reply);

// An optional text of a model's reply, trimmed; absent when it is absent,
// empty after trimming, or exactly "null".
std::optional<std::string> clean_optional_text(const std::optional<std::string>& text);

// clean_optional_text of a page path, with every backslash made a slash.
std::optional<std::string> clean_optional_path(const std::optional<std::string>& path);

// The text with every line feed replaced by one blank, so that it fits on
// one line of a prompt.
std::string flatten_line_feeds(std::string text);

// At most 12 distinct tags in order of first occurrence: each input trimmed
// and stripped of leading "#", every character that is not alphanumeric
// (unicode_text.h) nor "-", "_" or "/" replaced by "-" (runs not merged),
// ASCII capitals lower-cased, leading and trailing "-" removed; empty results
// and repeats dropped.
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags);

// The trimmed elements that are not empty, in order, at most `limit` of them.
std::vector<std::string> collect_trimmed_strings(std::vector<std::string> items, size_t limit);

// The first balanced JSON object of a text: from its first "{" outside a JSON
// string to the matching "}", both included; nothing when no object closes.
// String state counts from the first character, so a lone double quote in
// prose before the object opens a string. The result views `text`.
std::optional<std::string_view> find_json_object(std::string_view text);

}  // namespace core::index::llm_workflow
