#pragma once
// Small text helpers of the readers: ASCII case, line splitting and trailing
// white space.

#include <string>
#include <string_view>
#include <vector>

namespace core::document_extractor {

// ASCII letters lower-cased; every other byte kept.
std::string ascii_lower(std::string_view text);

// Whether `a` equals `b` with ASCII letters compared without case.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The lines of `text`: split at every "\n", a "\r" just before it dropped; a
// final "\n" starts no further line (so "" has no lines).
std::vector<std::string_view> split_lines(std::string_view text);

// `text` without its trailing Unicode white space. Precondition: valid UTF-8.
std::string_view trim_end_unicode_whitespace(std::string_view text);

}  // namespace core::document_extractor
