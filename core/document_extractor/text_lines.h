#pragma once
// Small text helpers of the readers: line splitting and trailing white space.

#include <string>
#include <string_view>
#include <vector>

namespace core::document_extractor {

// The lines of `text`: split at every "\n", a "\r" just before it dropped; a
// final "\n" starts no further line (so "" has no lines).
std::vector<std::string_view> split_lines(std::string_view text);

// `text` without its trailing Unicode white space. Precondition: valid UTF-8.
std::string_view trim_end_unicode_whitespace(std::string_view text);

}  // namespace core::document_extractor
