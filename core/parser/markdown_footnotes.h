#pragma once
// Footnotes in the reading library's tree, put back where the page parser
// expects them. The library moves every referenced footnote definition to
// the end of the document, deletes the unreferenced ones, and resolves a
// reference's label to the definition's spelling; the page parser reads each
// definition at its place in the source and each label as written.

#include <cmark-gfm.h>

#include <string_view>

#include "core/parser/cmark_tree.h"
#include "core/parser/markdown_lines.h"

namespace core::parser {

// Parses `text` and restores its footnote definitions: the unreferenced ones
// are recovered by parsing again with a leading paragraph that references
// every label written in the text (that paragraph is removed again and the
// lines moved back), and every definition is moved back to the innermost
// container that spans its source line, before the first child that starts
// after it. A repeated label's later definitions cannot be recovered: the
// library keeps only the first and they are left out.
CmarkNodePtr parse_with_footnotes_in_place(std::string_view text);

// The label of a footnote reference as written at the reference when the
// source shows it, else as written at its definition.
std::string_view footnote_reference_label(cmark_node* reference, const LineMap& lines);

}  // namespace core::parser
