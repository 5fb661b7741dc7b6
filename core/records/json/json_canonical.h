#pragma once
// Recognising JSON text that is already in the compact form the writer
// gives, so that stored JSON (a page's frontmatter) can be used as text
// without building its value tree and writing it again.

#include <string_view>

namespace core::records::json {

// True only when to_json_text(parse_json(text), Compact) is `text` itself:
// one value, no white space outside texts, object keys in ascending byte
// order without repeats, numbers and escapes as the writer writes them.
// False for every other text, and also for some texts of that form that the
// check leaves to a full parse (an object key with an escape, nesting deeper
// than 64 levels). Never fails; linear in the text.
bool is_compact_json(std::string_view text);

}  // namespace core::records::json
