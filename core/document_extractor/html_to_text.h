#pragma once
// HTML reduced to plain text by a fixed list of patterns: line breaks for br,
// p, div, li and heading ends, "- " for li starts, every other tag removed,
// six entity references decoded, trailing white space of each line and the
// white space around the whole removed.

#include <string>
#include <string_view>

namespace core::document_extractor {

// Precondition: `html` is valid UTF-8.
std::string html_to_text(std::string_view html);

}  // namespace core::document_extractor
