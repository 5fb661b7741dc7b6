#pragma once
// Where a block write puts its text: the insertion offset and indentation in
// the page text (with or without a parent block), and the splice of the
// rendered text into the page. Pure functions over the page text and its
// parsed view.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/parser/ast.h"
#include "core/records/write_block_op.h"

namespace core::index::writeback {

struct Placement {
  size_t offset = 0;  // byte offset in the page text
  size_t indent = 0;  // blanks before the new top block's lines
};

// The placement under the block `parent` (its id as the caller wrote it):
// - indentation: the leading white-space characters of the parent's first
//   line, plus 2 unless the parent is a heading, image or math block;
// - first: the first child's line, else the line of the block after the
//   parent, else the end; last: the end of the parent's subtree; after id:
//   the end of the sibling's subtree; before id: the sibling's line.
// The offset is the start of that line (the end of the text past its last
// line). Fails with BlockNotFound (the parent or the sibling id) or Other
// "target block {} is not a direct child of parent {}".
[[nodiscard]] base::WikiResult<Placement> place_under_parent(std::string_view text, const parser::ParsedPage& page,
                                                             std::string_view parent,
                                                             const records::InsertPos& position);

// The placement at the page's top level, indentation 0, never before the
// end of the frontmatter (`body_start`, the offset just after the
// frontmatter's closing line, 0 without one): first at `body_start`; last at
// the end; after id past the block that carries the anchor "^id" (`page` is
// the parse of `text`) and every block nested in it (a list item's
// sub-items, a heading's section); before id at the start of that block's
// first line. Without such a block: after at the end, before at
// `body_start`. A mention of "^id" that is not the anchor of a block (inside
// a line, in code) is not taken for it.
Placement place_at_top(std::string_view text, const parser::ParsedPage& page, size_t body_start,
                       const records::InsertPos& position);

// The offset just after the frontmatter's closing line (0 without one).
size_t frontmatter_end(std::string_view text);

// Splices `rendered` into `text` at `offset`: the rendered text ends with a
// line feed, and is separated by a blank line from the text before it (when
// there is any) and from the text after it (unless a line feed follows
// already). Into an empty text it goes alone.
std::string splice_block(std::string_view text, size_t offset, std::string rendered);

}  // namespace core::index::writeback
