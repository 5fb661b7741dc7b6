#pragma once
// The check every page writer that edits Markdown runs before its commit: the
// new text must read back with every block anchor that the old text had and
// every anchor the writer added. Without it a write could silently take
// another block's anchor (and with it the block's provenance and review
// state), or leave its own new block without the id it reported, so that a
// retry would write the block twice.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/parser/ast.h"

namespace core::index::writeback {

// The ids of the blocks that carry an anchor of their own, in document order.
std::vector<std::string> anchored_ids(const parser::ParsedPage& page);

// Parses `new_text` and passes when each of `required` is the anchor of one
// of its blocks. Otherwise Other "block {id} would lose its anchor in {page}"
// for the first id missing.
[[nodiscard]] base::WikiResult<void> check_anchors_kept(std::string_view page, std::string_view new_text,
                                                        const std::vector<std::string>& required);

}  // namespace core::index::writeback
