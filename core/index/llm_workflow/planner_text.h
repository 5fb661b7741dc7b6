#pragma once
// Text helpers shared by ask and the model planners: cutting a text to a
// budget of characters, slugs, tag normalisation, the trimmed non-blank
// strings of a reply, and finding the JSON object inside a model's reply.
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

// ASCII letters lower-cased and digits kept, every run of other characters
// one "-", leading and trailing "-" removed, then the first 80 characters
// (so the slug may end with "-"); "imported-source" when nothing is left.
std::string slugify(std::string_view text);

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
