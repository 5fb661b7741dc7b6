/*
 * Works out where a new block goes in a page's text and inserts it there. The two placement
 * functions turn a position in the parsed page into a byte offset and an indent, one below a
 * parent block and the other at top level after any frontmatter. splice_block then puts the
 * rendered block at such an offset and adds the line feeds that keep it apart from its neighbours.
 * The parsed page must come from the same text, since its line numbers are converted to offsets in
 * it.
 */
#include "core/index/writeback/block_placement.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "core/parser/frontmatter.h"
#include "core/parser/syntax.h"

namespace core::index::writeback {
namespace {

using parser::ParsedBlock;
using records::BlockKind;
using records::InsertPos;

// The 0-based line of a block.
size_t line_of(const ParsedBlock& block) { return block.src_line == 0 ? 0 : block.src_line - 1; }

// The first block carrying `id`, in document order.
std::optional<size_t> find_block(const parser::ParsedPage& page, std::string_view id) {
  for (size_t i = 0; i < page.blocks.size(); ++i) {
    if (page.blocks[i].id == id) return i;
  }
  return std::nullopt;
}

// The first block that carries the anchor `id` in the page text.
std::optional<size_t> find_anchored_block(const parser::ParsedPage& page, std::string_view id) {
  for (size_t i = 0; i < page.blocks.size(); ++i) {
    // Ids of blocks without an anchor in the text do not count as a match, so place_at_top treats
    // them like unknown ids.
    if (page.blocks[i].has_anchor && page.blocks[i].id == id) return i;
  }
  return std::nullopt;
}

// The line of the first block after `index` that is not below it, or the
// number of lines.
size_t subtree_end(const parser::ParsedPage& page, size_t index, size_t line_count) {
  // Blocks are in document order, so the subtree ends at the first later block that is no deeper.
  // With depths 0, 1, 2, 1 the subtree of the second block ends at the line of the fourth.
  for (size_t i = index + 1; i < page.blocks.size(); ++i) {
    if (page.blocks[i].depth <= page.blocks[index].depth) return line_of(page.blocks[i]);
  }
  return line_count;
}

// The offset of the start of line `line`: just after the line-th line feed,
// or the end of the text when it has fewer.
size_t line_offset(std::string_view text, size_t line) {
  if (line == 0 || text.empty()) return 0;
  size_t offset = 0;
  for (size_t seen = 0; seen < line; ++seen) {
    const size_t lf = text.find('\n', offset);
    if (lf == std::string_view::npos) return text.size();
    offset = lf + 1;
  }
  return offset;
}

// The number of leading Unicode white-space characters of a line.
size_t leading_whitespace(std::string_view line) {
  const std::string_view rest = parser::trim_start_whitespace(line);
  size_t count = 0;
  // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): a three-byte U+3000 adds
  // one, and so does a tab.
  for (unsigned char c : line.substr(0, line.size() - rest.size())) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

base::WikiResult<Placement> place_under_parent(std::string_view text, const parser::ParsedPage& page,
                                               std::string_view parent_id, const InsertPos& position) {
  const std::optional<size_t> parent = find_block(page, parent_id);
  if (!parent) return base::fail(base::WikiError::block_not_found(std::string(parent_id)));
  const ParsedBlock& parent_block = page.blocks[*parent];
  const std::vector<std::string_view> lines = parser::split_lines(text);

  Placement placement;
  const size_t parent_line = line_of(parent_block);
  // The indent is taken from the parent's own line, so a nested parent passes its nesting on to
  // the new block.
  if (parent_line < lines.size()) placement.indent = leading_whitespace(lines[parent_line]);
  const BlockKind kind = parent_block.kind;
  // Children of these three kinds stay level with the parent; others go two columns deeper. A list
  // item indented by 2 gives its child an indent of 4.
  if (kind != BlockKind::Heading && kind != BlockKind::Image && kind != BlockKind::Math) placement.indent += 2;

  size_t line = 0;
  switch (position.kind) {
    case InsertPos::Kind::First: {
      // Used when the parent has no children: the new block goes before whichever block comes
      // next, or at the end of the page.
      line = *parent + 1 < page.blocks.size() ? line_of(page.blocks[*parent + 1]) : lines.size();
      for (size_t i = *parent + 1; i < page.blocks.size(); ++i) {
        // `parent` holds a value here, so a top-level block, whose parent is empty, does not
        // compare equal.
        if (page.blocks[i].parent == parent) {
          line = line_of(page.blocks[i]);
          break;
        }
      }
      break;
    }
    case InsertPos::Kind::Last:
      line = subtree_end(page, *parent, lines.size());
      break;
    case InsertPos::Kind::After:
    case InsertPos::Kind::Before: {
      const std::optional<size_t> target = find_block(page, position.id);
      if (!target) return base::fail(base::WikiError::block_not_found(position.id));
      // A deeper descendant is refused too: the indent was computed for direct children of this
      // parent.
      if (page.blocks[*target].parent != parent) {
        return base::fail(base::WikiError::other(fmt::format("target block {} is not a direct child of parent {}",
                                                             page.blocks[*target].id, parent_block.id)));
      }
      // After means behind the target's whole subtree; right behind its own line, the new block
      // would separate the target from its children.
      line = position.kind == InsertPos::Kind::After ? subtree_end(page, *target, lines.size())
                                                     : line_of(page.blocks[*target]);
      break;
    }
  }
  placement.offset = line_offset(text, std::min(line, lines.size()));
  return placement;
}

size_t frontmatter_end(std::string_view text) {
  const parser::FrontmatterSplit split = parser::split_frontmatter(text);
  // An offset of zero lines means the page has no frontmatter, so the body starts at 0.
  if (split.line_offset == 0) return 0;
  // The subtraction holds only while `body` is a view into `text`. An empty body is not relied on
  // to point there, so the end of the text is used instead.
  return split.body.empty() ? text.size() : static_cast<size_t>(split.body.data() - text.data());
}

Placement place_at_top(std::string_view text, const parser::ParsedPage& page, size_t body_start,
                       const InsertPos& position) {
  size_t offset = 0;
  switch (position.kind) {
    case InsertPos::Kind::First:
      offset = body_start;
      break;
    case InsertPos::Kind::Last:
      offset = text.size();
      break;
    case InsertPos::Kind::After:
    case InsertPos::Kind::Before: {
      // Unlike place_under_parent, a missing target is no error here: After falls back to the end
      // of the page and Before to the start of the body.
      const std::optional<size_t> target = find_anchored_block(page, position.id);
      if (!target) {
        offset = position.kind == InsertPos::Kind::After ? text.size() : body_start;
        break;
      }
      const size_t line_count = parser::split_lines(text).size();
      const size_t line = position.kind == InsertPos::Kind::After ? subtree_end(page, *target, line_count)
                                                                  : line_of(page.blocks[*target]);
      offset = line_offset(text, std::min(line, line_count));
      break;
    }
  }
  // Keeps the block out of the frontmatter even when the computed offset lies before the body.
  return {std::max(offset, body_start), 0};
}

// Inserting "b" at offset 3 of "a\n\nc\n" gives "a\n\nb\n\nc\n": a blank line is there before it,
// and one is added after it. Inserting "b" at the end of "a" gives "a\n\nb\n".
std::string splice_block(std::string_view text, size_t offset, std::string rendered) {
  const size_t p = std::min(offset, text.size());
  const size_t n = text.size();
  std::string prefix;
  if (rendered.empty() || rendered.back() != '\n') rendered += '\n';
  // Ends an unfinished last line first; the blank line is a separate line feed. At p == 1 the next
  // test must stop before evaluating p - 2, which would wrap around.
  if (p > 0 && text[p - 1] != '\n') prefix += '\n';
  // Before the block, a blank line: also at the very end of a page, where a
  // block that followed the last line directly would merge into it.
  if (p > 0 && (p == 1 || text.substr(p - 2, 2) != "\n\n")) prefix += '\n';
  // At the end of the text, or when a line feed follows already, nothing is added, so blank lines
  // do not pile up.
  if (p < n && text[p] != '\n' && !rendered.ends_with("\n\n")) rendered += '\n';
  std::string out;
  out.reserve(n + prefix.size() + rendered.size());
  out.append(text.substr(0, p)).append(prefix).append(rendered).append(text.substr(p));
  return out;
}

}  // namespace core::index::writeback
