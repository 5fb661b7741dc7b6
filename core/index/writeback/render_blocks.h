#pragma once
// Rendering a block write request as Markdown: the block by its kind, its
// properties (one "key:: value" line each, followed by a blank line) and its
// children (recursively, indented 2 more, or as much under a heading, image
// or math block), every block with a fresh anchor. Pure: reads and writes
// nothing; ids come from parser::new_block_id.
//
// Forms, at indentation I (blanks) with id X:
//   heading    I + "#"*level + " " + trimmed content + " ^X"   (level 1..6; absent or 0 is 1)
//   paragraph  I + trimmed content + " ^X"; a content of several lines is
//              split into groups (runs of "- " lines become list items, other
//              runs paragraphs, blank lines end a group), each group anchored
//              on its last line and followed by a blank line
//   list_item  I + "- " + trimmed content + " ^X"
//   code       I + "```" + language, the content as is, I + "```", then
//              I + "^X" on a line of its own (a fence followed by text would
//              not close the block)
//   quote      I + "> " + line, for every line; " ^X" ends the last; an empty
//              quote renders nothing
//   table      I + content as is, then I + "^X"
//   image      I + "![" + trimmed content + "](" + media path + ") ^X"
//   math       I + "$$", trimmed content, I + "$$ ^X"
// Lines inside a multi-line content are written as they are, unindented.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/write_block_op.h"

namespace core::index::writeback {

struct RenderedBlocks {
  std::string text;                  // ends with "\n", except for an empty quote
  std::vector<std::string> own_ids;  // the blocks of the request itself, in text order
  // For each direct child request, in order: its own ids, then every id below it.
  std::vector<std::vector<std::string>> subtree_ids;
  // Every block written, children included, in text order, with the kind it
  // is written as (the groups of a paragraph of several lines as list items
  // and paragraphs).
  std::vector<std::pair<std::string, records::BlockKind>> kinds;

  // Every id the rendering wrote: own ids, then the subtree lists in order.
  std::vector<std::string> all_ids() const;
};

// Renders `op` with `top_id` for its first block at `indent` blanks. The
// request's page, parent, position, expected hash, dry run and meta are not
// looked at. Cannot fail.
RenderedBlocks render_blocks(std::string_view top_id, const records::WriteBlockOp& op, size_t indent);

}  // namespace core::index::writeback
