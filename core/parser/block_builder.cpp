/*
 * Turns a stream of Markdown events into a flat vector of blocks linked by parent index. handle()
 * sends each start event to code that may open a block and push a text frame; text and inline
 * markers collect in a frame, and the matching end event closes it, turning the text into content,
 * properties and references. Stacks of open headings and list items decide the parent of a new
 * block. finish() must come last: it closes leftover frames and merges property-only blocks and
 * bare anchors into their predecessors.
 */
#include "core/parser/block_builder.h"

#include <utility>

#include "core/base/utf8.h"
#include "core/parser/id.h"

namespace core::parser {
namespace {

using records::BlockKind;
using records::Ref;
using records::RefKind;
using Type = MarkdownEvent::Type;

// Keeps the blocks that `drop` (called in order, with the blocks kept so
// far) does not take, in place; then maps every kept block's parent to its
// new index (a dropped parent becomes none; the depth stays) and numbers
// positions afresh per parent.
template <typename Drop>
void fold(std::vector<ParsedBlock>& blocks, Drop&& drop) {
  // Indexed by old position, with dropped blocks left as none. If the second of three blocks is
  // dropped, this holds 0, none, 1, so a parent index of 2 becomes 1.
  std::vector<std::optional<size_t>> new_index(blocks.size());
  size_t kept = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // The first block is always kept, because there is no earlier block to take over its data.
    // After a run of dropped blocks, the last kept one is still the receiver.
    if (kept > 0 && drop(blocks[i], blocks[kept - 1])) continue;
    new_index[i] = kept;
    // The check avoids moving a block onto itself while nothing has been dropped yet.
    if (kept != i) blocks[kept] = std::move(blocks[i]);
    ++kept;
  }
  blocks.resize(kept);
  std::map<std::optional<size_t>, uint32_t> next_position;
  for (ParsedBlock& block : blocks) {
    if (block.parent) block.parent = new_index[*block.parent];
    // Positions are counted again from 0 because dropped blocks leave gaps among their siblings.
    // Top-level blocks share the count under the empty key.
    block.position = next_position[block.parent]++;
  }
}

// The properties of a block whose every line is a property line (a leading
// "- " is ignored), or none.
std::optional<std::vector<Property>> property_only_lines(std::string_view content) {
  // Every property line holds "::"; most blocks are ruled out at once.
  if (content.find("::") == std::string_view::npos) return std::nullopt;
  std::vector<Property> collected;
  for (std::string_view line : split_lines(content)) {
    line = base::trim_unicode_whitespace(line);
    while (line.substr(0, 2) == "- ") line.remove_prefix(2);
    auto properties = parse_property_line(base::trim_unicode_whitespace(line));
    // One line that is not a property rules out the whole block, and the properties collected so
    // far are discarded.
    if (!properties) return std::nullopt;
    collected.insert(collected.end(), std::make_move_iterator(properties->begin()),
                     std::make_move_iterator(properties->end()));
  }
  return collected;
}

// The text that both the start and the end of an emphasis-like span add;
// empty for other tags.
std::string_view emphasis_marker(MarkdownTag tag) {
  switch (tag) {
    case MarkdownTag::Emphasis:
      return "*";
    case MarkdownTag::Strong:
      return "**";
    case MarkdownTag::Strikethrough:
      return "~~";
    default:
      return {};
  }
}

// Strips newlines only, so indentation and trailing spaces in code survive: "  x" followed by two
// newlines becomes "  x".
std::string remove_trailing_newlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

std::vector<ParsedBlock> fold_property_blocks(std::vector<ParsedBlock> blocks) {
  fold(blocks, [](ParsedBlock& block, ParsedBlock& previous) {
    std::optional<std::vector<Property>> properties = property_only_lines(block.content);
    if (!properties) return false;
    previous.properties.insert(previous.properties.end(), std::make_move_iterator(properties->begin()),
                               std::make_move_iterator(properties->end()));
    return true;
  });
  return blocks;
}

std::vector<ParsedBlock> fold_anchor_paragraphs(std::vector<ParsedBlock> blocks) {
  fold(blocks, [](ParsedBlock& block, ParsedBlock& previous) {
    bool bare_anchor =
        block.has_anchor && block.kind == BlockKind::Paragraph && base::trim_unicode_whitespace(block.content).empty();
    // Once a block has an anchor it takes no other, so the second of two bare anchor paragraphs in
    // a row stays as a block of its own.
    if (!bare_anchor || previous.has_anchor) return false;
    previous.id = std::move(block.id);
    previous.has_anchor = true;
    // close_block stamped these references with the old id, so they must follow the block to its
    // new one.
    for (Ref& ref : previous.refs) ref.src_block = previous.id;
    return true;
  });
  return blocks;
}

size_t BlockBuilder::open_block(BlockKind kind, std::optional<uint8_t> heading_level,
                                std::optional<std::string> code_lang) {
  std::optional<size_t> parent;
  // List items win over headings, so a heading or paragraph inside an item still hangs under that
  // item.
  if (!list_item_stack_.empty()) {
    parent = list_item_stack_.back();
  } else if (!heading_stack_.empty()) {
    parent = heading_stack_.back().second;
  }

  ParsedBlock block;
  block.id = new_block_id();
  block.parent = parent;
  block.depth = parent ? blocks_[*parent].depth + 1 : 0;
  // A missing map entry starts at 0, so the first child of each parent gets position 0.
  block.position = next_position_[parent]++;
  block.kind = kind;
  block.heading_level = heading_level;
  block.code_lang = std::move(code_lang);
  block.src_line = current_line_;
  block.end_line = current_end_line_;
  blocks_.push_back(std::move(block));
  return blocks_.size() - 1;
}

void BlockBuilder::close_block() {
  if (frames_.empty()) return;
  OpenFrame frame = std::move(frames_.back());
  frames_.pop_back();
  // Pass-through frames own no block, so popping them is all there is to do.
  if (!frame.block_index) return;
  size_t index = *frame.block_index;

  auto [without_anchor, anchor] = split_anchor(frame.text);
  std::string text = frame.kind == BlockKind::Code ? remove_trailing_newlines(std::move(without_anchor))
                                                   : std::string(base::trim_unicode_whitespace(without_anchor));

  // Empty paragraphs and quotes vanish, while empty headings, list items, code blocks and tables
  // stay.
  if (text.empty() && !anchor && (frame.kind == BlockKind::Paragraph || frame.kind == BlockKind::Quote)) {
    // Only the last block can be removed, since other blocks and the stacks refer to blocks by
    // index. An empty quote with blocks opened after it therefore remains.
    if (index + 1 == blocks_.size()) blocks_.pop_back();
    return;
  }

  ParsedBlock& block = blocks_[index];
  // The anchor has to replace the generated id before the references below copy it.
  if (anchor) {
    block.id = std::move(*anchor);
    block.has_anchor = true;
  }
  if (frame.kind == BlockKind::Paragraph) {
    // A paragraph may turn out to be an image or a math block. Only block.kind changes then;
    // frame.kind keeps the kind it was opened with.
    if (auto media = parse_media_line(text)) {
      block.kind = BlockKind::Image;
      block.content = std::move(media->alt);
      block.media_path = std::move(media->path);
    } else if (auto math = math_block_content(text)) {
      block.kind = BlockKind::Math;
      block.content = std::move(*math);
    } else {
      block.content = std::move(text);
    }
  } else {
    block.content = std::move(text);
  }

  // Properties and references are read from the final content, so for an image they come from its
  // alt text.
  block.properties = extract_properties(block.content);
  for (InlineRef& found : extract_inline_refs(block.content)) {
    block.refs.push_back(
        Ref{block.id, "", found.kind, std::move(found.raw_text), static_cast<uint32_t>(found.offset), false});
  }
  if (block.media_path)
    block.refs.push_back(Ref{block.id, *block.media_path, RefKind::Media, *block.media_path, 0, false});

  if (frame.kind == BlockKind::Heading && block.heading_level) {
    int level = *block.heading_level;
    // A heading becomes a possible parent only once it is closed. Removing equal and deeper levels
    // first keeps the stack strictly increasing: closing a level 2 over levels 1, 2, 3 leaves 1,
    // 2.
    pop_headings_from(level);
    heading_stack_.emplace_back(level, index);
  }
}

void BlockBuilder::pop_headings_from(int level) {
  while (!heading_stack_.empty() && heading_stack_.back().first >= level) heading_stack_.pop_back();
}

void BlockBuilder::push_frame(size_t block_index) {
  OpenFrame frame;
  frame.block_index = block_index;
  frame.kind = blocks_[block_index].kind;
  frames_.push_back(std::move(frame));
}

void BlockBuilder::append(std::string_view text) {
  // Searches from the innermost frame outwards, skipping pass-through frames so that their text
  // reaches the enclosing item or quote. With no collecting frame open, the text is dropped.
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (it->collects) {
      it->text += text;
      return;
    }
  }
}

void BlockBuilder::handle(const MarkdownEvent& event) {
  switch (event.type) {
    case Type::Start:
      current_line_ = line_offset_ + event.line;
      // An end line of 0 stays 0 instead of being shifted. With an offset of 4, an end line of 3
      // becomes 7.
      current_end_line_ = event.end_line > 0 ? line_offset_ + event.end_line : 0;
      return start(event);
    case Type::End:
      return end(event);
    case Type::Text:
    case Type::Html:
      return append(event.text);
    case Type::Code:
      append("`");
      append(event.text);
      return append("`");
    case Type::FootnoteReference:
      append("[^");
      append(event.text);
      return append("]");
    case Type::SoftBreak:
      return append(" ");
    case Type::HardBreak:
      return append("\n");
    case Type::Rule:
      return;
    case Type::TaskListMarker:
      return append(event.checked ? "[x] " : "[ ] ");
  }
}

void BlockBuilder::start(const MarkdownEvent& event) {
  if (std::string_view marker = emphasis_marker(event.tag); !marker.empty()) return append(marker);
  switch (event.tag) {
    case MarkdownTag::Paragraph: {
      if (!frames_.empty() && !frames_.back().pass_through &&
          (frames_.back().kind == BlockKind::ListItem || frames_.back().kind == BlockKind::Quote)) {
        // The paragraph's text joins the enclosing item or quote.
        std::string& text = frames_.back().text;
        // Keeps a second paragraph in the same item or quote on its own line.
        if (!text.empty() && text.back() != '\n') text += '\n';
        // This frame exists so that the paragraph's end event pops it and not the item or quote
        // around it.
        OpenFrame pass;
        pass.collects = false;
        pass.pass_through = true;
        frames_.push_back(std::move(pass));
        return;
      }
      return push_frame(open_block(BlockKind::Paragraph));
    }
    case MarkdownTag::Heading: {
      // Must run before open_block, or a heading would be nested under an earlier one of the same
      // or a deeper level.
      pop_headings_from(event.heading_level);
      return push_frame(open_block(BlockKind::Heading, static_cast<uint8_t>(event.heading_level)));
    }
    case MarkdownTag::BlockQuote:
      return push_frame(open_block(BlockKind::Quote));
    case MarkdownTag::CodeBlock:
      return start_code_block(event);
    case MarkdownTag::Item: {
      size_t index = open_block(BlockKind::ListItem);
      // Pushed after open_block, so the item does not become its own parent.
      list_item_stack_.push_back(index);
      return push_frame(index);
    }
    case MarkdownTag::Table:
      return push_frame(open_block(BlockKind::Table));
    case MarkdownTag::Link:
      return append("[");
    case MarkdownTag::Image:
      // The URL belongs after the alt text, so it waits here until the end event. A stack keeps
      // nested images paired with their own URLs.
      pending_images_.emplace_back(event.url);
      return append("![");
    case MarkdownTag::List:
    case MarkdownTag::TableHead:
    case MarkdownTag::TableRow:
    case MarkdownTag::TableCell:
    case MarkdownTag::HtmlBlock:
    case MarkdownTag::FootnoteDefinition:
    case MarkdownTag::Emphasis:  // emphasis_marker
    case MarkdownTag::Strong:
    case MarkdownTag::Strikethrough:
      return;
  }
}

void BlockBuilder::start_code_block(const MarkdownEvent& event) {
  std::optional<std::string> language;
  std::optional<std::string> anchor;
  if (event.fenced) {
    for (std::string_view word : split_whitespace(event.info)) {
      if (word.front() == '^') {
        // A caret word names the block when the rest is exactly a block id;
        // a later one replaces an earlier one.
        std::string probe = " x ^" + std::string(word.substr(1));
        // Probing with a made-up line lets find_anchor apply the same id rule as for ordinary
        // text. For "cpp ^foo" the language is cpp and the id foo; a caret word that fails is
        // ignored, never taken as the language.
        if (find_anchor(probe)) anchor = std::string(word.substr(1));
      } else if (!language) {
        language = std::string(word);
      }
    }
  }
  size_t index = open_block(BlockKind::Code, std::nullopt, std::move(language));
  if (anchor) {
    blocks_[index].id = std::move(*anchor);
    blocks_[index].has_anchor = true;
  }
  push_frame(index);
}

void BlockBuilder::end(const MarkdownEvent& event) {
  if (std::string_view marker = emphasis_marker(event.tag); !marker.empty()) return append(marker);
  switch (event.tag) {
    case MarkdownTag::Paragraph:
      if (!frames_.empty() && frames_.back().pass_through) {
        frames_.pop_back();
        return;
      }
      return close_block();
    case MarkdownTag::Heading:
    case MarkdownTag::BlockQuote:
    case MarkdownTag::CodeBlock:
    case MarkdownTag::Table:
      return close_block();
    case MarkdownTag::Item:
      close_block();
      // Later blocks then hang under the outer item, if there is one, or the current heading.
      if (!list_item_stack_.empty()) list_item_stack_.pop_back();
      return;
    case MarkdownTag::TableRow:
      return append("\n");
    case MarkdownTag::TableCell:
      // Cells "a" and "b" become "a b " before the row's newline; close_block trims the end of the
      // table.
      return append(" ");
    case MarkdownTag::Link:
      // Only the link text is kept, in brackets; the destination is not written.
      return append("]");
    case MarkdownTag::Image: {
      std::string destination;
      if (!pending_images_.empty()) {
        destination = std::move(pending_images_.back());
        pending_images_.pop_back();
      }
      return append("](" + destination + ")");
    }
    case MarkdownTag::List:
    case MarkdownTag::TableHead:
    case MarkdownTag::HtmlBlock:
    case MarkdownTag::FootnoteDefinition:
    case MarkdownTag::Emphasis:  // emphasis_marker
    case MarkdownTag::Strong:
    case MarkdownTag::Strikethrough:
      return;
  }
}

std::vector<ParsedBlock> BlockBuilder::finish() {
  while (!frames_.empty()) close_block();
  // Properties go first so that an anchor can reach past them: for a paragraph, a property block
  // and a bare anchor, the property block disappears and the paragraph receives the anchor.
  return fold_anchor_paragraphs(fold_property_blocks(std::move(blocks_)));
}

}  // namespace core::parser
