#include "core/parser/markdown_lines.h"

#include <cmark-gfm-core-extensions.h>
#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/parser/cmark_tree.h"

namespace core::parser {
namespace {

// A table that directly follows paragraph lines is reported from the
// paragraph's first line; its header row is the line above the delimiter row,
// which is the table's last line less its body rows.
int table_line(cmark_node* table) {
  int body_rows = 0;
  for (cmark_node* row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
    if (!cmark_gfm_extensions_get_table_row_is_header(row)) ++body_rows;
  }
  int reported = cmark_node_get_start_line(table);
  int header = cmark_node_get_end_line(table) - body_rows - 1;
  return header >= reported ? header : reported;
}

// True when `text` (the block's lines from its first column, joined by
// "\n") may open with a link reference definition: up to three blanks, then
// a bracketed label, which may run over several lines, and a colon.
bool may_start_definition(std::string_view text) {
  size_t blanks = text.find_first_not_of(' ');
  if (blanks == std::string_view::npos || blanks > 3 || text[blanks] != '[') return false;
  static const re2::RE2 definition_start("^ {0,3}\\[(?:[^\\[\\]\\\\]|\\\\.)+\\]:");
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), definition_start);
}

// Link reference definitions at the start of a paragraph (or setext heading)
// are not part of it, but the library reports the block from the first
// definition's line. The definition lines are the longest run of leading
// lines that alone parse to nothing. (The lines are taken as they stand in
// the text, so inside a quote or list item the container's markers spoil the
// probe and the block keeps its reported line.)
int after_reference_definitions(cmark_node* node, int line, const LineMap& lines) {
  std::string_view first = lines.line_text(line);
  int column = cmark_node_get_start_column(node);
  if (column >= 1 && static_cast<size_t>(column - 1) <= first.size()) {
    first.remove_prefix(static_cast<size_t>(column - 1));
  }
  size_t blanks = first.find_first_not_of(' ');
  if (blanks == std::string_view::npos || blanks > 3 || first[blanks] != '[') return line;

  // Definitions are probed over their first lines and bytes only, so that a
  // long paragraph costs no more than a short one.
  constexpr int kMaxDefinitionLines = 32;
  constexpr size_t kMaxDefinitionBytes = 64 * 1024;
  if (first.size() > kMaxDefinitionBytes) return line;
  int last = std::min(cmark_node_get_end_line(node), line + kMaxDefinitionLines);
  // prefixes[k - 1]: the size of the first k lines joined.
  std::string head(first);
  std::vector<size_t> prefixes{head.size()};
  for (int next = line + 1; next <= last; ++next) {
    std::string_view text = lines.line_text(next);
    if (head.size() + 1 + text.size() > kMaxDefinitionBytes) break;
    head += '\n';
    head += text;
    prefixes.push_back(head.size());
  }
  if (!may_start_definition(head)) return line;

  int consumed = 0;
  for (size_t k = 1; k <= prefixes.size(); ++k) {
    CmarkNodePtr probe = parse_cmark_document(std::string_view(head).substr(0, prefixes[k - 1]), /*plain=*/true);
    if (!cmark_node_first_child(probe.get())) consumed = static_cast<int>(k);
  }
  return line + consumed;
}

// The last line of a node. The library reports an end at column 0 for a
// block that ended with the line break before it.
int end_line_of(cmark_node* node) {
  int line = cmark_node_get_end_line(node);
  if (line > 0 && cmark_node_get_end_column(node) == 0) --line;
  return std::max(line, 0);
}

// True when the fenced code block `code` ends with a closing fence: its last
// line, less the container's markers (blanks and ">"), is a run of the fence
// character at least as long as the opening fence, followed by blanks only.
bool has_closing_fence(cmark_node* code, int last, const LineMap& lines) {
  int length = 0;
  int offset = 0;
  char fence = 0;
  if (!cmark_node_get_fenced(code, &length, &offset, &fence)) return true;
  if (last <= cmark_node_get_start_line(code)) return false;
  std::string_view line = lines.line_text(last);
  line.remove_prefix(std::min(line.find_first_not_of(" \t>"), line.size()));
  const size_t run = std::min(line.find_first_not_of(fence), line.size());
  if (run == 0 || run < static_cast<size_t>(length)) return false;
  return line.find_first_not_of(" \t", run) == std::string_view::npos;
}

}  // namespace

LineMap::LineMap(std::string_view text) : text_(text) {
  starts_.push_back(0);
  lf_before_.push_back(0);
  uint32_t lf = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lf;
    } else if (text[i] != '\r' || (i + 1 < text.size() && text[i + 1] == '\n')) {
      continue;
    }
    starts_.push_back(i + 1);
    lf_before_.push_back(lf);
  }
}

uint32_t LineMap::lf_line(int line) const {
  size_t index = static_cast<size_t>(std::clamp(line, 1, line_count()) - 1);
  return lf_before_[index] + 1;
}

std::string_view LineMap::line_text(int line) const {
  if (line < 1 || line > line_count()) return {};
  size_t begin = starts_[static_cast<size_t>(line - 1)];
  size_t end = line < line_count() ? starts_[static_cast<size_t>(line)] : text_.size();
  std::string_view s = text_.substr(begin, end - begin);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int reported_line(cmark_node* node) {
  int line = cmark_node_get_start_line(node);
  cmark_node* next = cmark_node_next(node);
  if (line == 0 && next && cmark_type_name(next) == "table") return cmark_node_get_start_line(next);
  return line;
}

int block_text_end_line(cmark_node* node, const LineMap& lines) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_HEADING: {
      const int last = end_line_of(node);
      return is_setext_heading(node) && last > 0 ? last - 1 : last;
    }
    case CMARK_NODE_CODE_BLOCK: {
      const int last = end_line_of(node);
      return has_closing_fence(node, last, lines) ? last : 0;
    }
    case CMARK_NODE_ITEM:
    case CMARK_NODE_BLOCK_QUOTE: {
      int last = 0;
      for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        if (cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) last = end_line_of(child);
      }
      return last;
    }
    default:
      return end_line_of(node);
  }
}

int block_start_line(cmark_node* node, const LineMap& lines) {
  if (cmark_type_name(node) == "table") return table_line(node);
  cmark_node_type type = cmark_node_get_type(node);
  int line = cmark_node_get_start_line(node);
  if (type == CMARK_NODE_PARAGRAPH && line == 0) {
    // A paragraph left in front of a table loses its position; it starts
    // where the table is reported to start.
    line = reported_line(node);
    cmark_node* parent = cmark_node_parent(node);
    if (line == 0 && parent) line = cmark_node_get_start_line(parent);
    return std::max(line, 1);
  }
  if (type == CMARK_NODE_PARAGRAPH || (type == CMARK_NODE_HEADING && is_setext_heading(node))) {
    return after_reference_definitions(node, line, lines);
  }
  return line;
}

}  // namespace core::parser
