#pragma once
// BlockBuilder: the page parser's working state for one call. It consumes the
// Markdown event stream, opens and closes blocks, rebuilds each block's text,
// and after the last event folds property-only blocks and bare anchor
// paragraphs into the block before them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/parser/ast.h"
#include "core/parser/markdown_events.h"

namespace core::parser {

class BlockBuilder {
 public:
  // `line_offset`: the number of frontmatter lines before the Markdown body.
  explicit BlockBuilder(uint32_t line_offset) : line_offset_(line_offset) {}

  BlockBuilder(const BlockBuilder&) = delete;
  BlockBuilder& operator=(const BlockBuilder&) = delete;

  // Handles one event of the body's event stream.
  void handle(const MarkdownEvent& event);

  // Closes the frames still open, runs the property and anchor fold-ins and
  // returns the blocks. The builder is spent afterwards.
  std::vector<ParsedBlock> finish();

  // Adds a block under the innermost open list item, else the innermost
  // heading, else at the top level, stamped with the current line; returns
  // its index. The caller pushes its frame.
  size_t open_block(records::BlockKind kind, std::optional<uint8_t> heading_level = std::nullopt,
                    std::optional<std::string> code_lang = std::nullopt);

  // Finishes the block of the top frame (anchor, content, properties,
  // references) and pops the frame; nothing when no frame is open.
  void close_block();

 private:
  struct OpenFrame {
    std::string text;
    std::optional<size_t> block_index;
    bool collects = true;
    bool pass_through = false;
    records::BlockKind kind = records::BlockKind::Paragraph;
  };

  void push_frame(size_t block_index);
  void append(std::string_view text);
  void start(const MarkdownEvent& event);
  void end(const MarkdownEvent& event);
  void start_code_block(const MarkdownEvent& event);
  void pop_headings_from(int level);

  uint32_t line_offset_;
  uint32_t current_line_ = 1;
  uint32_t current_end_line_ = 0;  // of the block element whose start is being handled
  std::vector<ParsedBlock> blocks_;
  std::vector<std::pair<int, size_t>> heading_stack_;  // (level, block index)
  std::vector<size_t> list_item_stack_;
  std::vector<OpenFrame> frames_;
  std::vector<std::string> pending_images_;
  std::map<std::optional<size_t>, uint32_t> next_position_;
};

// The fold-ins that run after the last event, exposed for tests.
// A block whose every line is a property line (after trimming and stripping
// leading "- ") gives its properties to the block before it and is dropped.
std::vector<ParsedBlock> fold_property_blocks(std::vector<ParsedBlock> blocks);
// An empty anchored paragraph gives its anchor to an unanchored block before it.
std::vector<ParsedBlock> fold_anchor_paragraphs(std::vector<ParsedBlock> blocks);

}  // namespace core::parser
