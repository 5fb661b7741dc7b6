#pragma once
// Anchor assignment: every block of a page that has no anchor gets one in the
// Markdown text, so that it keeps its id across re-indexing. The anchor goes
// where the page parser reads it: " ^id" at the end of the last line of the
// block's own text (headings, paragraphs, list items, quotes), or a line
// "^id" of its own right after the block (code blocks after their closing
// fence, tables after their last row, images and math), indented like the
// block's container. A fenced code block without a closing fence, and a block
// without a text line of its own, are left without anchor: an anchor there
// would land inside code or on another block.
//
// The page is rewritten line by line, joined with "\n" alone (carriage
// returns before line feeds are dropped), atomically and under the wiki's
// write lock, then re-indexed.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

// Anchors the unanchored blocks of `page` and returns their new ids in
// document order; an empty list (and nothing written, the file's bytes and
// time untouched) when every block has an anchor or none could get one, the
// page then indexed again when the index holds another text of it (a run
// that stopped between writing the file and indexing it; a failure there is
// left to the next sync). Running it twice adds nothing the second time.
// `before_commit`, when given, gets the new ids after the check of the new
// text and before the file is replaced; its failure is returned, nothing
// written. The new text is checked
// before it is written (page_commit.h): every block comes back as it was,
// each new anchor on its block. Fails with the errors of
// resolve_page_target; Io when the page cannot be read (a missing page too),
// the write lock cannot be taken or the file cannot be replaced; Other
// "cannot write {page}: {reason}" when the check refuses the new text
// (nothing written); Pool or Sql from the index.
[[nodiscard]] base::WikiResult<std::vector<std::string>> assign_anchors(
    const WikiIndex& wiki, std::string_view page,
    const std::function<base::WikiResult<void>(const std::vector<std::string>& ids)>& before_commit = {});

// Whether assign_anchors would anchor a block of a page holding `text`: false
// when every block has an anchor or none of those without can take one (an
// empty list item, an unclosed fence, ...), or when the page is too complex
// to parse under the parser's memory bound. Pure.
bool has_assignable_blocks(std::string_view text);

}  // namespace core::index::writeback
