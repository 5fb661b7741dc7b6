#pragma once
// The Markdown reader of the page parser: CommonMark with the table,
// footnote, strikethrough and task-list extensions, reported as a flat stream
// of start, end and leaf events in document order.
//
// The stream follows the page parser's event model rather than the reading
// library's tree: a table's header cells stand directly in the table
// head (no row); the task-list marker follows the start of the item's first
// paragraph; footnote definitions appear at their place in the source
// (markdown_footnotes); block starts report "\n"-counted lines
// (markdown_lines). Nothing recurses on the input's nesting depth.

#include <cstdint>
#include <functional>
#include <string_view>

namespace core::parser {

enum class MarkdownTag {
  Paragraph,
  Heading,
  BlockQuote,
  CodeBlock,
  List,
  Item,
  Table,
  TableHead,
  TableRow,
  TableCell,
  Emphasis,
  Strong,
  Strikethrough,
  Link,
  Image,
  HtmlBlock,
  FootnoteDefinition,
};

struct MarkdownEvent {
  enum class Type {
    Start,              // tag, line, and the tag's details below
    End,                // tag
    Text,               // text: literal text, entities and escapes resolved
    Code,               // text: an inline code span's content
    Html,               // text: raw HTML, block or inline, unchanged
    FootnoteReference,  // text: the label
    SoftBreak,
    HardBreak,
    Rule,            // thematic break
    TaskListMarker,  // checked
  };

  Type type = Type::Text;
  MarkdownTag tag = MarkdownTag::Paragraph;
  // Start of a block element: the 1-based line of the text (counting "\n"
  // bytes only) where the element starts; inline elements report the line of
  // their enclosing block.
  uint32_t line = 1;
  // Start of a block element: the "\n"-counted line where its own text ends
  // (block_text_end_line), 0 when it has none; 0 for inline elements.
  uint32_t end_line = 0;
  int heading_level = 0;  // Start of Heading: 1 to 6
  bool fenced = false;    // Start of CodeBlock
  std::string_view info;  // Start of a fenced CodeBlock: the info string
  std::string_view url;   // Start of Image: the destination
  std::string_view text;  // Text, Code, Html, FootnoteReference
  bool checked = false;   // TaskListMarker
};

// Parses `text` and calls `sink` for every event in document order. The views
// in an event are valid only during the call. Never fails.
void walk_markdown(std::string_view text, const std::function<void(const MarkdownEvent&)>& sink);

}  // namespace core::parser
