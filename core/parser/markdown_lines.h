#pragma once
// Source lines of the Markdown walker. The reading library numbers lines
// from 1 and ends a line at "\r\n", "\r" or "\n"; the page parser counts only
// "\n" bytes. LineMap translates between the two, and block_start_line
// mends the start lines that the library reports wrongly.

#include <cmark-gfm.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace core::parser {

class LineMap {
 public:
  // `text` must outlive the map.
  explicit LineMap(std::string_view text);

  int line_count() const { return static_cast<int>(starts_.size()); }

  // The "\n"-counted 1-based line of a library line (clamped to the text).
  uint32_t lf_line(int line) const;

  // The bytes of a library line without its line ending; empty when out of range.
  std::string_view line_text(int line) const;

 private:
  std::string_view text_;
  std::vector<size_t> starts_;       // byte offset of each library line
  std::vector<uint32_t> lf_before_;  // "\n" bytes before each library line
};

// The start line as reported, except that a paragraph left in front of a
// table (reported as line 0) takes the table's reported line.
int reported_line(cmark_node* node);

// The library line where a block element starts as the page parser sees it:
// a table at its header row (the library reports a table that follows
// paragraph lines from the paragraph's first line), a paragraph or setext
// heading after the link reference definitions it began with.
int block_start_line(cmark_node* node, const LineMap& lines);

// The library line where a block element's own text ends, or 0 when it has
// none: for a paragraph or table, its last line; for a heading, the line of
// its last text line (an underlined heading ends above its underline); for a
// code block, its last line (the closing fence), but 0 for a fenced block
// without a closing fence (it runs to the end of its container); for a list
// item or block quote, the end of its last paragraph (its own text; nested
// blocks have their own); for any other block, its last line.
int block_text_end_line(cmark_node* node, const LineMap& lines);

}  // namespace core::parser
