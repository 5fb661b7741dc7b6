#include "core/parser/markdown_footnotes.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace core::parser {
namespace {

// The labels of every "[^label]:" in the text (candidates; false ones are harmless).
std::vector<std::string_view> definition_labels(std::string_view text) {
  std::vector<std::string_view> labels;
  if (text.find("[^") == std::string_view::npos) return labels;
  static const re2::RE2 pattern("\\[\\^([^\\] \\t\\r\\n\\x00]+)\\]:");
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece label;
  while (re2::RE2::FindAndConsume(&input, pattern, &label)) labels.emplace_back(label.data(), label.size());
  return labels;
}

std::vector<cmark_node*> trailing_definitions(cmark_node* doc) {
  std::vector<cmark_node*> defs;
  for (cmark_node* n = cmark_node_last_child(doc); is_cmark_type(n, CMARK_NODE_FOOTNOTE_DEFINITION);
       n = cmark_node_previous(n)) {
    defs.push_back(n);
  }
  std::reverse(defs.begin(), defs.end());
  return defs;
}

// Re-parses with a paragraph in front that references the labels that have
// no definition in the tree, removes that paragraph again and moves the lines
// back; returns the new tree, or null when nothing is missing (then the first
// tree stands). The paragraph and the blank line after it leave the document
// as a fresh start would: no container is open after them.
CmarkNodePtr recover_unreferenced_definitions(std::string_view text, cmark_node* doc) {
  std::vector<std::string_view> candidates = definition_labels(text);
  if (candidates.empty()) return nullptr;
  std::set<std::string> seen;  // defined, or referenced by the new paragraph already
  for (cmark_node* def : trailing_definitions(doc)) seen.insert(fold_label_case(footnote_definition_label(def)));

  std::string extended;
  for (std::string_view label : candidates) {
    if (!seen.insert(fold_label_case(label)).second) continue;
    extended += "[^";
    extended += label;
    extended += "] ";
  }
  if (extended.empty()) return nullptr;
  constexpr int kLeadLines = 2;
  extended += "\n\n";
  extended += text;
  CmarkNodePtr recovered = parse_cmark_document(extended);

  cmark_node* lead = cmark_node_first_child(recovered.get());
  if (!is_cmark_type(lead, CMARK_NODE_PARAGRAPH) || cmark_node_get_start_line(lead) != 1) return nullptr;
  cmark_node_free(lead);  // unlinks it first
  shift_cmark_lines(recovered.get(), kLeadLines);
  return recovered;
}

bool is_container(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_LIST:
    case CMARK_NODE_ITEM:
    case CMARK_NODE_FOOTNOTE_DEFINITION:
      return true;
    default:
      return false;
  }
}

bool spans_line(cmark_node* node, int line) {
  int end = cmark_node_get_end_line(node);
  // An end at column 0 means the block ended before that line's content.
  if (cmark_node_get_end_column(node) == 0) --end;
  return cmark_node_get_start_line(node) <= line && line <= end;
}

// Moves the definitions appended at the end of the document back to the
// innermost container that spans their source line, before the first child
// that starts after it.
void restore_definition_positions(cmark_node* doc) {
  std::vector<cmark_node*> defs = trailing_definitions(doc);
  std::stable_sort(defs.begin(), defs.end(), [](cmark_node* a, cmark_node* b) {
    return cmark_node_get_start_line(a) < cmark_node_get_start_line(b);
  });
  for (cmark_node* def : defs) cmark_node_unlink(def);

  for (cmark_node* def : defs) {
    int line = cmark_node_get_start_line(def);
    cmark_node* container = doc;
    for (bool descended = true; descended;) {
      descended = false;
      for (cmark_node* child = cmark_node_first_child(container); child; child = cmark_node_next(child)) {
        if (is_container(child) && spans_line(child, line)) {
          container = child;
          descended = true;
          break;
        }
      }
    }
    cmark_node* before = cmark_node_first_child(container);
    while (before && reported_line(before) <= line) before = cmark_node_next(before);
    if (before) {
      cmark_node_insert_before(before, def);
    } else {
      cmark_node_append_child(container, def);
    }
  }
}

}  // namespace

CmarkNodePtr parse_with_footnotes_in_place(std::string_view text) {
  CmarkNodePtr doc = parse_cmark_document(text);
  if (!doc) return doc;
  if (CmarkNodePtr recovered = recover_unreferenced_definitions(text, doc.get())) doc = std::move(recovered);
  restore_definition_positions(doc.get());
  return doc;
}

std::string_view footnote_reference_label(cmark_node* reference, const LineMap& lines) {
  std::string_view label;
  if (cmark_node* def = footnote_reference_definition(reference)) label = footnote_definition_label(def);
  int line = cmark_node_get_start_line(reference);
  int begin = cmark_node_get_start_column(reference);
  int end = cmark_node_get_end_column(reference);
  std::string_view text = lines.line_text(line);
  if (line == cmark_node_get_end_line(reference) && begin >= 1 && end >= begin + 3 &&
      static_cast<size_t>(end) <= text.size()) {
    std::string_view written = text.substr(static_cast<size_t>(begin - 1), static_cast<size_t>(end - begin + 1));
    if (written.substr(0, 2) == "[^" && written.back() == ']') {
      std::string_view inner = written.substr(2, written.size() - 3);
      if (fold_label_case(inner) == fold_label_case(label)) return inner;
    }
  }
  return label;
}

}  // namespace core::parser
