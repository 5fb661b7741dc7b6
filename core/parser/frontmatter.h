#pragma once
// Page frontmatter: a YAML document between two "---" fence lines at the top
// of a page, converted to a JSON value by the YAML 1.2 core schema.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/records/json/json_value.h"

namespace core::parser {

struct FrontmatterSplit {
  // The converted document; null when there is no frontmatter, when it is
  // empty, not valid YAML or has no JSON form.
  records::json::JsonValue frontmatter;
  // The Markdown after the closing fence's line break (the whole text when
  // there is no frontmatter). A view into the text passed in.
  std::string_view body;
  // Lines up to and including the closing fence (0 without frontmatter).
  uint32_t line_offset = 0;
};

// Splits a page's text (byte-order mark already removed). There is a
// frontmatter when the first line, trimmed of Unicode white space, is exactly
// "---" and a later line, trimmed, is exactly "---" (the first such line
// closes it). Never fails.
FrontmatterSplit split_frontmatter(std::string_view text);

// The longest YAML document read as frontmatter.
inline constexpr size_t kMaxFrontmatterBytes = size_t{1} << 20;

// Converts one YAML document to a JSON value; null when the document is
// empty, longer than kMaxFrontmatterBytes, not valid YAML, or holds something without a JSON form: a mapping
// key that is not a scalar (or is null), a repeated key, a tag outside the
// core schema, nesting deeper than 128 levels, or more than 100000 nodes
// after alias expansion. Plain scalars resolve by the YAML 1.2 core schema
// ("yes", "on" and dates stay strings); integers beyond 64 bits become
// floats; infinities and NaN become null members. Never throws.
records::json::JsonValue yaml_to_json_value(std::string_view yaml);

}  // namespace core::parser
