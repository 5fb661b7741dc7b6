#pragma once
// The Markdown reading library's document tree, as the page parser uses it:
// CommonMark with footnotes and the table, strikethrough and task-list
// extensions (no autolink or other extension). Only the Markdown walker
// (markdown_events, markdown_lines, markdown_footnotes) includes this header.

#include <cmark-gfm.h>

#include <memory>
#include <string>
#include <string_view>

namespace core::parser {

struct CmarkNodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
// Owns a document (or any detached node) and frees it with its children.
using CmarkNodePtr = std::unique_ptr<cmark_node, CmarkNodeDeleter>;

// Parses `text` with footnotes on and, unless `plain`, the three extensions.
// The extensions are registered once per process (thread-safe); parses may
// run on any number of threads at once, their inline passes one at a time
// (the library changes a table of the whole process for each). Under the thread's ParseMemory
// (parse_memory.h), the parse and its tree take the bound's memory, and the
// result is null when the parse passed the bound (or an earlier one of the
// bound did); otherwise never null: the library has no invalid Markdown.
CmarkNodePtr parse_cmark_document(std::string_view text, bool plain = false);

// The node's type name ("paragraph", "table", "table_header", "tasklist"...);
// the extensions' node types are known by name only.
std::string_view cmark_type_name(cmark_node* node);

// True when `node` is not null and of `type`.
bool is_cmark_type(cmark_node* node, cmark_node_type type);

// A C string of the library as a view (empty for null).
std::string_view cmark_text(const char* s);

// The label of a footnote definition as written at the definition (the
// library keeps it only in the node's internal layout).
std::string_view footnote_definition_label(cmark_node* definition);

// The footnote definition that a resolved footnote reference points to, or
// null when the reference is unresolved.
cmark_node* footnote_reference_definition(cmark_node* reference);

// Moves every node below `root` `lines` lines up (the start and end lines
// that are known, that is greater than 0): for a tree parsed from a text
// with `lines` extra lines in front.
void shift_cmark_lines(cmark_node* root, int lines);

// True for a heading written with an underline ("===" or "---").
bool is_setext_heading(cmark_node* heading);

// A footnote label with ASCII letters lower-cased, to compare labels as the
// library matches them (other case differences are rare and only cost a
// harmless extra reference or the definition's spelling).
std::string fold_label_case(std::string_view label);

}  // namespace core::parser
