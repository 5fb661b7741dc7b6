#pragma once
// The page parser: turns the text of one page file into its title, its
// frontmatter and its blocks in document order, each with its place in the
// page's outline, its rebuilt text, properties, references and anchor.
//
// Pure: no file, index or shared state is touched but the compiled inline
// patterns and the block-id random source; calls may run on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/parser/syntax.h"
#include "core/records/enums.h"
#include "core/records/json/json_value.h"
#include "core/records/ref.h"

namespace core::parser {

struct ParsedBlock {
  // The block's anchor when the page gives it one, otherwise a new random id
  // drawn at every parse.
  std::string id;
  // Index of the parent (a list item or heading) in ParsedPage::blocks; the
  // parent always comes earlier.
  std::optional<size_t> parent;
  // Place (from 0) among the blocks with the same parent; top-level blocks
  // are numbered among themselves.
  uint32_t position = 0;
  // 0 for a block opened without a parent, else the parent's depth + 1 (a
  // block whose parent was folded away keeps its depth).
  uint32_t depth = 0;
  records::BlockKind kind = records::BlockKind::Paragraph;
  std::optional<uint8_t> heading_level;   // 1 to 6, headings only
  std::optional<std::string> code_lang;   // fenced code blocks with a language
  std::optional<std::string> media_path;  // image blocks
  std::string content;
  // 1-based line of the page file where the block's Markdown element starts,
  // frontmatter lines counted, "\n" bytes only (a byte-order mark adds none).
  uint32_t src_line = 1;
  // 1-based line (counted as src_line) on which the block's own text ends:
  // an anchor at the end of this line is read as the block's, and for code,
  // tables, images and math an anchor line right after it. The last line of
  // a paragraph, heading text or table, a code block's closing fence, a list
  // item's or quote's last own paragraph line (not its nested blocks). 0 when
  // there is no such line: a list item or quote without text of its own, a
  // fenced code block without a closing fence (it runs on to the end of its
  // container, so any line after it would be code).
  uint32_t end_line = 0;
  std::vector<Property> properties;
  // In offset order; `target` empty (the indexer derives it), `resolved`
  // false; an image block ends with one media reference to its path.
  std::vector<records::Ref> refs;
  bool has_anchor = false;

  bool operator==(const ParsedBlock&) const = default;
};

struct ParsedPage {
  // The frontmatter's "title" when it is a string, else the first "# " line
  // of the body, else empty.
  std::string title;
  std::vector<ParsedBlock> blocks;
  // Null when the page has no frontmatter or it cannot be read.
  records::json::JsonValue frontmatter;
  // True when some block has no anchor of its own.
  bool has_unanchored_blocks = false;
};

// Parses the whole text of a page file (decoded as UTF-8 by the caller).
// Never fails: unreadable frontmatter gives a null frontmatter and the page
// is still parsed. Its memory is not bounded: for tests and tools.
ParsedPage parse_page(std::string_view text);

// parse_page with the Markdown library's memory bounded by
// parse_memory_limit of the text's size (parse_memory.h). Fails, with nothing
// parsed, when the page would need more: "page too complex to index: reading
// it takes more than {limit} bytes of memory (deep nesting, or long runs of
// brackets or emphasis)".
[[nodiscard]] tl::expected<ParsedPage, std::string> parse_page_bounded(std::string_view text);

}  // namespace core::parser
