#include "core/markdown_events.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
// The reading library's node layout: the footnote labels are reachable only
// through it. Installed by the same package as the library itself.
#include <cmark-gfm/node.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace core {
namespace {

// ---------------------------------------------------------------------------
// The reading library.

struct Extensions {
  cmark_syntax_extension* table = nullptr;
  cmark_syntax_extension* strikethrough = nullptr;
  cmark_syntax_extension* tasklist = nullptr;
};

// Registration mutates the library's global registry: done once, under a lock.
const Extensions& extensions() {
  static const Extensions found = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return Extensions{cmark_find_syntax_extension("table"), cmark_find_syntax_extension("strikethrough"),
                      cmark_find_syntax_extension("tasklist")};
  }();
  return found;
}

struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using NodePtr = std::unique_ptr<cmark_node, NodeDeleter>;

struct ParserDeleter {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};

// Parses a document with footnotes and, unless `plain`, the three extensions.
NodePtr parse_document(std::string_view text, bool plain = false) {
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
  if (!plain) {
    const Extensions& ext = extensions();
    for (cmark_syntax_extension* e : {ext.table, ext.strikethrough, ext.tasklist}) {
      if (e) cmark_parser_attach_syntax_extension(parser.get(), e);
    }
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  return NodePtr(cmark_parser_finish(parser.get()));
}

std::string_view type_string(cmark_node* node) {
  const char* s = cmark_node_get_type_string(node);
  return s ? std::string_view(s) : std::string_view();
}

bool is_type(cmark_node* node, cmark_node_type type) { return node && cmark_node_get_type(node) == type; }

std::string_view literal_of(const cmark_chunk& chunk) {
  return {reinterpret_cast<const char*>(chunk.data), static_cast<size_t>(chunk.len)};
}

std::string_view c_text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// ---------------------------------------------------------------------------
// Lines. The library ends a line at "\r\n", "\r" or "\n"; the event model
// counts only "\n" bytes. The map translates the library's 1-based line
// numbers into byte offsets and "\n"-counted line numbers.

class LineMap {
 public:
  explicit LineMap(std::string_view text) : text_(text) {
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

  int line_count() const { return static_cast<int>(starts_.size()); }

  // The "\n"-counted line of a library line (clamped to the text).
  uint32_t lf_line(int line) const {
    size_t index = static_cast<size_t>(std::clamp(line, 1, line_count()) - 1);
    return lf_before_[index] + 1;
  }

  // The library line that holds byte `offset`.
  int line_at(size_t offset) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<int>(it - starts_.begin());
  }

  // The bytes of a library line without its line ending; empty when out of range.
  std::string_view line_text(int line) const {
    if (line < 1 || line > line_count()) return {};
    size_t begin = starts_[static_cast<size_t>(line - 1)];
    size_t end = line < line_count() ? starts_[static_cast<size_t>(line)] : text_.size();
    std::string_view s = text_.substr(begin, end - begin);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  }

  // Library lines first..last (inclusive) with their line endings.
  std::string_view lines(int first, int last) const {
    if (first < 1 || last < first || first > line_count()) return {};
    size_t begin = starts_[static_cast<size_t>(first - 1)];
    size_t end = last < line_count() ? starts_[static_cast<size_t>(last)] : text_.size();
    return text_.substr(begin, end - begin);
  }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
  std::vector<uint32_t> lf_before_;
};

// ---------------------------------------------------------------------------
// Footnote definitions. The library moves every referenced definition to the
// end of the document and deletes the unreferenced ones. The deleted ones are
// recovered by parsing again with a trailing paragraph that references every
// label written in the text (that paragraph is removed again); then every
// definition is moved back to its source line.

// The labels of every "[^label]:" in the text (candidates; false ones are harmless).
std::vector<std::string> definition_labels(std::string_view text) {
  static const re2::RE2 pattern("\\[\\^([^\\] \\t\\r\\n\\x00]+)\\]:");
  std::vector<std::string> labels;
  re2::StringPiece input(text.data(), text.size());
  std::string label;
  while (re2::RE2::FindAndConsume(&input, pattern, &label)) labels.push_back(label);
  return labels;
}

std::string fold_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<cmark_node*> trailing_definitions(cmark_node* doc) {
  std::vector<cmark_node*> defs;
  for (cmark_node* n = cmark_node_last_child(doc); is_type(n, CMARK_NODE_FOOTNOTE_DEFINITION);
       n = cmark_node_previous(n)) {
    defs.push_back(n);
  }
  std::reverse(defs.begin(), defs.end());
  return defs;
}

// Re-parses with references to the labels that have no definition in the
// tree; returns the new tree, or null when nothing is missing or the trailing
// paragraph cannot be identified (then the first tree stands).
NodePtr recover_unreferenced_definitions(std::string_view text, cmark_node* doc) {
  std::vector<std::string> candidates = definition_labels(text);
  if (candidates.empty()) return nullptr;
  std::set<std::string> present;
  for (cmark_node* def : trailing_definitions(doc)) present.insert(fold_ascii(literal_of(def->as.literal)));

  std::string tail;
  std::set<std::string> added;
  for (const std::string& label : candidates) {
    std::string folded = fold_ascii(label);
    if (present.count(folded) || !added.insert(folded).second) continue;
    tail += "[^" + label + "] ";
  }
  if (tail.empty()) return nullptr;

  std::string extended(text);
  size_t tail_offset = extended.size() + 2;
  extended += "\n\n" + tail + "\n";
  NodePtr recovered = parse_document(extended);

  cmark_node* last = cmark_node_last_child(recovered.get());
  while (is_type(last, CMARK_NODE_FOOTNOTE_DEFINITION)) last = cmark_node_previous(last);
  LineMap lines(extended);
  if (!is_type(last, CMARK_NODE_PARAGRAPH) || cmark_node_get_start_line(last) != lines.line_at(tail_offset)) {
    return nullptr;
  }
  cmark_node_free(last);  // unlinks it first
  return recovered;
}

// The start line as reported, where a paragraph in front of a table (reported
// as line 0) takes the table's reported line.
int reported_line(cmark_node* node) {
  int line = cmark_node_get_start_line(node);
  cmark_node* next = cmark_node_next(node);
  if (line == 0 && next && type_string(next) == "table") return cmark_node_get_start_line(next);
  return line;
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
    while (before && reported_line(before) <= line) {
      before = cmark_node_next(before);
    }
    if (before) {
      cmark_node_insert_before(before, def);
    } else {
      cmark_node_append_child(container, def);
    }
  }
}

// ---------------------------------------------------------------------------
// Start lines that the library reports wrongly.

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

// Link reference definitions at the start of a paragraph (or setext heading)
// are not part of it, but the library reports the block from the first
// definition's line. The definition lines are the longest run of leading
// lines that alone parse to nothing.
int after_reference_definitions(cmark_node* node, int line, const LineMap& lines) {
  static const re2::RE2 definition_start("^ {0,3}\\[(?:[^\\[\\]\\\\]|\\\\.)+\\]:");
  std::string_view first = lines.line_text(line);
  int column = cmark_node_get_start_column(node);
  if (column >= 1 && static_cast<size_t>(column - 1) <= first.size())
    first.remove_prefix(static_cast<size_t>(column - 1));
  if (!re2::RE2::PartialMatch(re2::StringPiece(first.data(), first.size()), definition_start)) {
    return line;
  }
  constexpr int kMaxDefinitionLines = 32;
  int last = std::min(cmark_node_get_end_line(node), line + kMaxDefinitionLines);
  int consumed = 0;
  for (int k = 1; line + k - 1 <= last; ++k) {
    std::string prefix(first);
    if (k > 1) {
      prefix += "\n";
      prefix += lines.lines(line + 1, line + k - 1);
    }
    NodePtr probe = parse_document(prefix, /*plain=*/true);
    if (!cmark_node_first_child(probe.get())) consumed = k;
  }
  return line + consumed;
}

int block_start_line(cmark_node* node, const LineMap& lines) {
  cmark_node_type type = cmark_node_get_type(node);
  if (type_string(node) == "table") return table_line(node);
  int line = cmark_node_get_start_line(node);
  if (type == CMARK_NODE_PARAGRAPH && line == 0) {
    // A paragraph left in front of a table loses its position; it starts
    // where the table is reported to start.
    line = reported_line(node);
    cmark_node* parent = cmark_node_parent(node);
    if (line == 0 && parent) line = cmark_node_get_start_line(parent);
    return std::max(line, 1);
  }
  if (type == CMARK_NODE_PARAGRAPH || (type == CMARK_NODE_HEADING && node->as.heading.setext)) {
    return after_reference_definitions(node, line, lines);
  }
  return line;
}

// The label of a footnote reference as written at the reference when the
// source shows it, else as written at its definition.
std::string_view footnote_label(cmark_node* ref, const LineMap& lines) {
  std::string_view label;
  if (ref->parent_footnote_def) label = literal_of(ref->parent_footnote_def->as.literal);
  int line = cmark_node_get_start_line(ref);
  int begin = cmark_node_get_start_column(ref);
  int end = cmark_node_get_end_column(ref);
  std::string_view text = lines.line_text(line);
  if (line == cmark_node_get_end_line(ref) && begin >= 1 && end >= begin + 3 &&
      static_cast<size_t>(end) <= text.size()) {
    std::string_view written = text.substr(static_cast<size_t>(begin - 1), static_cast<size_t>(end - begin + 1));
    if (written.substr(0, 2) == "[^" && written.back() == ']') {
      std::string_view inner = written.substr(2, written.size() - 3);
      if (fold_ascii(inner) == fold_ascii(label)) return inner;
    }
  }
  return label;
}

// ---------------------------------------------------------------------------
// The walk.

bool in_tight_item(cmark_node* paragraph) {
  cmark_node* item = cmark_node_parent(paragraph);
  if (!is_type(item, CMARK_NODE_ITEM)) return false;
  cmark_node* list = cmark_node_parent(item);
  return is_type(list, CMARK_NODE_LIST) && cmark_node_get_list_tight(list);
}

// The elements whose start and end events carry nothing but their tag;
// `block` when the start reports the element's own line.
struct PairedTag {
  MarkdownTag tag;
  bool block;
};

std::optional<PairedTag> paired_tag(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_BLOCK_QUOTE:
      return PairedTag{MarkdownTag::BlockQuote, true};
    case CMARK_NODE_LIST:
      return PairedTag{MarkdownTag::List, true};
    case CMARK_NODE_ITEM:
      return PairedTag{MarkdownTag::Item, true};
    case CMARK_NODE_FOOTNOTE_DEFINITION:
      return PairedTag{MarkdownTag::FootnoteDefinition, true};
    case CMARK_NODE_EMPH:
      return PairedTag{MarkdownTag::Emphasis, false};
    case CMARK_NODE_STRONG:
      return PairedTag{MarkdownTag::Strong, false};
    case CMARK_NODE_LINK:
      return PairedTag{MarkdownTag::Link, false};
    default:
      break;
  }
  // The extensions' node types are known by name only.
  std::string_view type = type_string(node);
  if (type == "table") return PairedTag{MarkdownTag::Table, true};
  if (type == "table_header") return PairedTag{MarkdownTag::TableHead, false};
  if (type == "table_row") return PairedTag{MarkdownTag::TableRow, false};
  if (type == "table_cell") return PairedTag{MarkdownTag::TableCell, false};
  if (type == "strikethrough") return PairedTag{MarkdownTag::Strikethrough, false};
  return std::nullopt;
}

class Walker {
 public:
  Walker(const LineMap& lines, const std::function<void(const MarkdownEvent&)>& sink) : lines_(lines), sink_(sink) {}

  void walk(cmark_node* doc) {
    cmark_iter* iter = cmark_iter_new(doc);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter);
      if (ev == CMARK_EVENT_ENTER) {
        enter(node);
      } else if (ev == CMARK_EVENT_EXIT) {
        exit(node);
      }
    }
    cmark_iter_free(iter);
  }

 private:
  void emit(MarkdownEvent::Type type, std::string_view text = {}) {
    MarkdownEvent e;
    e.type = type;
    e.text = text;
    e.line = current_line();
    sink_(e);
  }

  void start(MarkdownTag tag, cmark_node* block = nullptr) {
    MarkdownEvent e;
    e.type = MarkdownEvent::Type::Start;
    e.tag = tag;
    if (block) {
      e.line = lines_.lf_line(block_start_line(block, lines_));
      line_stack_.push_back(e.line);
    } else {
      e.line = current_line();
    }
    sink_(e);
  }

  void start_with(MarkdownEvent e, cmark_node* block) {
    e.type = MarkdownEvent::Type::Start;
    e.line = lines_.lf_line(block_start_line(block, lines_));
    line_stack_.push_back(e.line);
    sink_(e);
  }

  void end(MarkdownTag tag, bool block = false) {
    MarkdownEvent e;
    e.type = MarkdownEvent::Type::End;
    e.tag = tag;
    e.line = current_line();
    if (block && !line_stack_.empty()) line_stack_.pop_back();
    sink_(e);
  }

  uint32_t current_line() const { return line_stack_.empty() ? 1 : line_stack_.back(); }

  void enter(cmark_node* node) {
    if (std::optional<PairedTag> paired = paired_tag(node)) return start(paired->tag, paired->block ? node : nullptr);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        return enter_paragraph(node);
      case CMARK_NODE_HEADING: {
        MarkdownEvent e;
        e.tag = MarkdownTag::Heading;
        e.heading_level = cmark_node_get_heading_level(node);
        return start_with(e, node);
      }
      case CMARK_NODE_CODE_BLOCK: {
        MarkdownEvent e;
        e.tag = MarkdownTag::CodeBlock;
        int fence_length = 0;
        int fence_offset = 0;
        char fence_char = 0;
        e.fenced = cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_char) != 0;
        if (e.fenced) e.info = c_text(cmark_node_get_fence_info(node));
        start_with(e, node);
        std::string_view code = c_text(cmark_node_get_literal(node));
        if (!code.empty()) emit(MarkdownEvent::Type::Text, code);
        return end(MarkdownTag::CodeBlock, true);
      }
      case CMARK_NODE_HTML_BLOCK:
        start(MarkdownTag::HtmlBlock, node);
        emit(MarkdownEvent::Type::Html, c_text(cmark_node_get_literal(node)));
        return end(MarkdownTag::HtmlBlock, true);
      case CMARK_NODE_THEMATIC_BREAK:
        return emit(MarkdownEvent::Type::Rule);
      case CMARK_NODE_TEXT:
        return emit(MarkdownEvent::Type::Text, c_text(cmark_node_get_literal(node)));
      case CMARK_NODE_SOFTBREAK:
        return emit(MarkdownEvent::Type::SoftBreak);
      case CMARK_NODE_LINEBREAK:
        return emit(MarkdownEvent::Type::HardBreak);
      case CMARK_NODE_CODE:
        return emit(MarkdownEvent::Type::Code, c_text(cmark_node_get_literal(node)));
      case CMARK_NODE_HTML_INLINE:
        return emit(MarkdownEvent::Type::Html, c_text(cmark_node_get_literal(node)));
      case CMARK_NODE_IMAGE: {
        MarkdownEvent e;
        e.type = MarkdownEvent::Type::Start;
        e.tag = MarkdownTag::Image;
        e.url = c_text(cmark_node_get_url(node));
        e.line = current_line();
        return sink_(e);
      }
      case CMARK_NODE_FOOTNOTE_REFERENCE:
        return emit(MarkdownEvent::Type::FootnoteReference, footnote_label(node, lines_));
      default:
        return;
    }
  }

  // Leaf nodes have no exit; a footnote reference's exit is ignored.
  void exit(cmark_node* node) {
    if (std::optional<PairedTag> paired = paired_tag(node)) return end(paired->tag, paired->block);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        if (!in_tight_item(node)) end(MarkdownTag::Paragraph, true);
        return;
      case CMARK_NODE_HEADING:
        return end(MarkdownTag::Heading, true);
      case CMARK_NODE_IMAGE:
        return end(MarkdownTag::Image);
      default:
        return;
    }
  }

  void enter_paragraph(cmark_node* node) {
    if (!in_tight_item(node)) start(MarkdownTag::Paragraph, node);
    cmark_node* item = cmark_node_parent(node);
    if (is_type(item, CMARK_NODE_ITEM) && type_string(item) == "tasklist" && cmark_node_first_child(item) == node) {
      MarkdownEvent e;
      e.type = MarkdownEvent::Type::TaskListMarker;
      e.checked = cmark_gfm_extensions_get_tasklist_item_checked(item);
      e.line = current_line();
      sink_(e);
    }
  }

  const LineMap& lines_;
  const std::function<void(const MarkdownEvent&)>& sink_;
  std::vector<uint32_t> line_stack_;
};

}  // namespace

void walk_markdown(std::string_view text, const std::function<void(const MarkdownEvent&)>& sink) {
  NodePtr doc = parse_document(text);
  if (!doc) return;
  if (NodePtr recovered = recover_unreferenced_definitions(text, doc.get())) doc = std::move(recovered);
  restore_definition_positions(doc.get());
  LineMap lines(text);
  Walker(lines, sink).walk(doc.get());
}

}  // namespace core
