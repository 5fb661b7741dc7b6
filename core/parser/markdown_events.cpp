#include "core/parser/markdown_events.h"

#include <cmark-gfm-core-extensions.h>

#include <optional>
#include <vector>

#include "core/parser/cmark_tree.h"
#include "core/parser/markdown_footnotes.h"
#include "core/parser/markdown_lines.h"

namespace core::parser {
namespace {

using Type = MarkdownEvent::Type;

// The first paragraph of a task-list item: the marker follows its start.
bool opens_task_item(cmark_node* paragraph) {
  cmark_node* item = cmark_node_parent(paragraph);
  return is_cmark_type(item, CMARK_NODE_ITEM) && cmark_type_name(item) == "tasklist" &&
         cmark_node_first_child(item) == paragraph;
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
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_THEMATIC_BREAK:
    case CMARK_NODE_TEXT:
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_IMAGE:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
    case CMARK_NODE_DOCUMENT:
      return std::nullopt;
    default:
      break;
  }
  // The extensions' node types: the header row stands for the table head,
  // whose cells the event model has directly in it.
  std::string_view type = cmark_type_name(node);
  if (type == "table") return PairedTag{MarkdownTag::Table, true};
  if (type == "table_header") return PairedTag{MarkdownTag::TableHead, false};
  if (type == "table_row") return PairedTag{MarkdownTag::TableRow, false};
  if (type == "table_cell") return PairedTag{MarkdownTag::TableCell, false};
  if (type == "strikethrough") return PairedTag{MarkdownTag::Strikethrough, false};
  return std::nullopt;
}

// Walks the tree with the library's iterator (no recursion) and reports the
// events. Block starts carry their own "\n"-counted line; every other event
// carries the line of the innermost open block.
class Walker {
 public:
  Walker(const LineMap& lines, const std::function<void(const MarkdownEvent&)>& sink) : lines_(lines), sink_(sink) {}

  void walk(cmark_node* doc) {
    cmark_iter* iter = cmark_iter_new(doc);
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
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
  void enter(cmark_node* node) {
    if (std::optional<PairedTag> paired = paired_tag(node)) {
      MarkdownEvent e;
      e.tag = paired->tag;
      return start(e, paired->block ? node : nullptr);
    }
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        // Tight or loose, a list item's paragraphs keep their own events, so
        // that the item's text separates them.
        start(tagged(MarkdownTag::Paragraph), node);
        if (opens_task_item(node)) {
          MarkdownEvent e = leaf(Type::TaskListMarker);
          e.checked = cmark_gfm_extensions_get_tasklist_item_checked(cmark_node_parent(node));
          sink_(e);
        }
        return;
      case CMARK_NODE_HEADING: {
        MarkdownEvent e = tagged(MarkdownTag::Heading);
        e.heading_level = cmark_node_get_heading_level(node);
        return start(e, node);
      }
      case CMARK_NODE_CODE_BLOCK: {
        // A leaf for the library: start, its text and end at once.
        MarkdownEvent e = tagged(MarkdownTag::CodeBlock);
        int fence_length = 0;
        int fence_offset = 0;
        char fence_char = 0;
        e.fenced = cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_char) != 0;
        if (e.fenced) e.info = cmark_text(cmark_node_get_fence_info(node));
        start(e, node);
        std::string_view code = cmark_text(cmark_node_get_literal(node));
        if (!code.empty()) emit(Type::Text, code);
        return end(MarkdownTag::CodeBlock, true);
      }
      case CMARK_NODE_HTML_BLOCK:
        start(tagged(MarkdownTag::HtmlBlock), node);
        emit(Type::Html, cmark_text(cmark_node_get_literal(node)));
        return end(MarkdownTag::HtmlBlock, true);
      case CMARK_NODE_THEMATIC_BREAK:
        return emit(Type::Rule);
      case CMARK_NODE_TEXT:
        return emit(Type::Text, cmark_text(cmark_node_get_literal(node)));
      case CMARK_NODE_SOFTBREAK:
        return emit(Type::SoftBreak);
      case CMARK_NODE_LINEBREAK:
        return emit(Type::HardBreak);
      case CMARK_NODE_CODE:
        return emit(Type::Code, cmark_text(cmark_node_get_literal(node)));
      case CMARK_NODE_HTML_INLINE:
        return emit(Type::Html, cmark_text(cmark_node_get_literal(node)));
      case CMARK_NODE_IMAGE: {
        MarkdownEvent e = tagged(MarkdownTag::Image);
        e.url = cmark_text(cmark_node_get_url(node));
        return start(e, nullptr);
      }
      case CMARK_NODE_FOOTNOTE_REFERENCE:
        return emit(Type::FootnoteReference, footnote_reference_label(node, lines_));
      default:
        return;
    }
  }

  // Leaf nodes have no exit; a footnote reference's exit is ignored.
  void exit(cmark_node* node) {
    if (std::optional<PairedTag> paired = paired_tag(node)) return end(paired->tag, paired->block);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        return end(MarkdownTag::Paragraph, true);
      case CMARK_NODE_HEADING:
        return end(MarkdownTag::Heading, true);
      case CMARK_NODE_IMAGE:
        return end(MarkdownTag::Image, false);
      default:
        return;
    }
  }

  static MarkdownEvent tagged(MarkdownTag tag) {
    MarkdownEvent e;
    e.tag = tag;
    return e;
  }

  MarkdownEvent leaf(Type type, std::string_view text = {}) const {
    MarkdownEvent e;
    e.type = type;
    e.text = text;
    e.line = current_line();
    return e;
  }

  void emit(Type type, std::string_view text = {}) { sink_(leaf(type, text)); }

  // `block`: the block element whose start line the event reports, or null
  // for an inline element.
  void start(MarkdownEvent e, cmark_node* block) {
    e.type = Type::Start;
    if (block) {
      e.line = lines_.lf_line(block_start_line(block, lines_));
      const int end = block_text_end_line(block, lines_);
      e.end_line = end > 0 ? lines_.lf_line(end) : 0;
      line_stack_.push_back(e.line);
    } else {
      e.line = current_line();
    }
    sink_(e);
  }

  void end(MarkdownTag tag, bool block) {
    MarkdownEvent e = tagged(tag);
    e.type = Type::End;
    e.line = current_line();
    if (block && !line_stack_.empty()) line_stack_.pop_back();
    sink_(e);
  }

  uint32_t current_line() const { return line_stack_.empty() ? 1 : line_stack_.back(); }

  const LineMap& lines_;
  const std::function<void(const MarkdownEvent&)>& sink_;
  std::vector<uint32_t> line_stack_;
};

}  // namespace

void walk_markdown(std::string_view text, const std::function<void(const MarkdownEvent&)>& sink) {
  CmarkNodePtr doc = parse_with_footnotes_in_place(text);
  if (!doc) return;
  LineMap lines(text);
  Walker(lines, sink).walk(doc.get());
}

}  // namespace core::parser
