#pragma once
// The wiki's inline syntax inside a block's text: wiki links [[Page]], embeds
// ![[Page]], block references ((b-xxxxxxxx)), tags #name, properties
// key:: value, block anchors " ^b-xxxxxxxx" at the end of a text, and the two
// whole-paragraph forms: an image line and a display-math block.
//
// Every function is pure, takes UTF-8 text, returns new values and cannot
// fail; every offset is a byte offset into the text passed in. "White space"
// is the Unicode White_Space set throughout. The compiled patterns are built
// once per process on first use (thread-safe) and shared read-only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/enums.h"

namespace re2 {
class RE2;
}

namespace core::parser {

// One reference found in a text.
struct InlineRef {
  records::RefKind kind = records::RefKind::PageLink;
  std::string raw_text;  // exactly as written, e.g. "[[Page#Intro]]", "#tag"
  size_t offset = 0;     // byte offset of its first character

  bool operator==(const InlineRef&) const = default;
};

// The parts of a link target (the text inside double brackets). At most one
// of `block` and `heading` is present.
struct LinkTarget {
  std::optional<std::string> page;
  std::optional<std::string> block;
  std::optional<std::string> heading;

  bool operator==(const LinkTarget&) const = default;
};

// A paragraph that is one image.
struct MediaLine {
  std::string alt;  // possibly empty
  std::string path;

  bool operator==(const MediaLine&) const = default;
};

// A property (key, value); lists keep their order and may repeat a key.
using Property = std::pair<std::string, std::string>;

// The fixed patterns (RE2, UTF-8, case-sensitive; ^ and $ bind to the whole
// text). Group 1 of each is documented at its definition in syntax.cpp.
const re2::RE2& ANCHOR_PATTERN();
const re2::RE2& EMBED_PATTERN();
const re2::RE2& WIKI_LINK_PATTERN();
const re2::RE2& BLOCK_REF_PATTERN();
const re2::RE2& PROPERTY_PATTERN();
const re2::RE2& TAG_PATTERN();
const re2::RE2& IMAGE_LINE_PATTERN();
const re2::RE2& IMAGE_EMBED_LINE_PATTERN();

// Every wiki link, embed, block reference and tag of the text, by ascending
// offset (stable: equal offsets keep the order embeds, links, block refs, tags).
std::vector<InlineRef> extract_inline_refs(std::string_view text);

// The page, block and heading parts of a link target.
LinkTarget parse_link_target(std::string_view target);

// The text without its trailing anchor (white space, caret, id, trailing white
// space) and the anchor's block id, if there was one. Nothing else is trimmed.
std::pair<std::string, std::optional<std::string>> split_anchor(std::string_view text);

// The block id of the anchor at the end of the text, if any.
std::optional<std::string> find_anchor(std::string_view text);

// The properties of every line of the text, in order.
std::vector<Property> extract_properties(std::string_view text);

// The properties of one line, or none when the line is not a property line
// (it must begin with a key and every value must be non-empty).
std::optional<std::vector<Property>> parse_property_line(std::string_view line);

// The image when the whole text is one image line, else none.
std::optional<MediaLine> parse_media_line(std::string_view text);

// The content of a display-math block ("$$ ... $$"), else none.
std::optional<std::string> math_block_content(std::string_view text);

// True when the line does not end with an anchor.
bool is_not_anchor_line(std::string_view line);

// Splits at "\n", dropping one "\r" before each "\n"; a final "\n" does not
// start an empty last line, and an empty text has no lines. The views point
// into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The non-empty runs of non-white-space characters, in order (views into `text`).
std::vector<std::string_view> split_whitespace(std::string_view text);

// Removes leading Unicode white space only.
std::string_view trim_start_whitespace(std::string_view text);

}  // namespace core::parser
