/*
 * Checks the exact Markdown that render_blocks produces, together with the ids it reports. Fresh
 * ids differ from run to run, so with_names swaps them for letters in the order of all_ids(); an
 * expected string thus also pins which id stands where. The tests go from single blocks of each
 * kind to paragraphs that split into groups, and then to properties and nested children.
 */
#include "core/index/writeback/render_blocks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace core::index::writeback {
namespace {

using records::BlockKind;
using records::WriteBlockOp;

WriteBlockOp block(BlockKind kind, std::string content) {
  WriteBlockOp op;
  op.kind = kind;
  op.content = std::move(content);
  return op;
}

// The rendered text with every id the rendering wrote replaced by A, B, C...
// in the order of all_ids(), so that the fresh random ids compare.
std::string with_names(const RenderedBlocks& r) {
  std::string text = r.text;
  const std::vector<std::string> ids = r.all_ids();
  for (size_t i = 0; i < ids.size(); ++i) {
    // One letter per id, A for index 0, so a rendering compared this way should hold at most 26
    // ids.
    const std::string name(1, static_cast<char>('A' + i));
    // The name is one character long, so at + 1 is the first position after the replacement.
    for (size_t at = text.find(ids[i]); at != std::string::npos; at = text.find(ids[i], at + 1)) {
      text.replace(at, ids[i].size(), name);
    }
  }
  return text;
}

// Table of single blocks without properties or children; each must give one own id, the one passed
// in, and no subtree.
TEST(RenderBlocksTest, EveryKind) {
  struct Case {
    const char* name;
    WriteBlockOp op;
    size_t indent;
    const char* text;
  };
  // The blanks and the tab around the title make every heading case check trimming as well.
  auto heading = [](std::optional<uint8_t> level) {
    WriteBlockOp op = block(BlockKind::Heading, "  Title \t");
    op.heading_level = level;
    return op;
  };
  auto with_lang = [](WriteBlockOp op, const char* lang) {
    op.code_lang = lang;
    return op;
  };
  WriteBlockOp image = block(BlockKind::Image, " a cat ");
  // Copied before the path is set, so `image` stays the case without a path.
  WriteBlockOp image_with_path = image;
  image_with_path.media_path = "media/cat.png";
  // Some expected texts follow from edge cases. The blank paragraph at indent 2 leaves two blanks
  // plus the one before the anchor. The longest run in the fenced code is 4, so its fence has 5
  // backquotes. In the CRLF quote the final line break adds no third line.
  const Case cases[] = {
      {"heading without level", heading(std::nullopt), 0, "# Title ^A\n"},
      {"heading level 0", heading(0), 0, "# Title ^A\n"},
      {"heading level 3, indented", heading(3), 2, "  ### Title ^A\n"},
      {"heading level 9", heading(9), 0, "###### Title ^A\n"},
      {"paragraph", block(BlockKind::Paragraph, "  Some text  "), 4, "    Some text ^A\n"},
      {"blank paragraph", block(BlockKind::Paragraph, " \n "), 2, "   ^A\n"},
      {"one-line paragraph starting with a dash", block(BlockKind::Paragraph, "- not a list"), 0, "- not a list ^A\n"},
      {"list item", block(BlockKind::ListItem, " item "), 2, "  - item ^A\n"},
      {"code without language", block(BlockKind::Code, "x = 1\n"), 0, "```\nx = 1\n\n```\n^A\n"},
      {"code with language, indented", with_lang(block(BlockKind::Code, "fn main() {}"), "rust"), 2,
       "  ```rust\nfn main() {}\n  ```\n  ^A\n"},
      {"code holding a fence", block(BlockKind::Code, "```\ninner\n  ````"), 0,
       "`````\n```\ninner\n  ````\n`````\n^A\n"},
      {"quote", block(BlockKind::Quote, "one\n\nthree"), 0, "> one\n> \n> three ^A\n"},
      {"quote with CRLF", block(BlockKind::Quote, "one\r\ntwo\r\n"), 2, "  > one\n  > two ^A\n"},
      {"empty quote", block(BlockKind::Quote, ""), 0, ""},
      {"table", block(BlockKind::Table, "| a | b |\n|---|---|\n| 1 | 2 |"), 2,
       "  | a | b |\n|---|---|\n| 1 | 2 |\n  ^A\n"},
      {"image without path", image, 0, "![a cat]() ^A\n"},
      {"image", image_with_path, 0, "![a cat](media/cat.png) ^A\n"},
      {"math", block(BlockKind::Math, " x^2 "), 2, "  $$\nx^2\n  $$ ^A\n"},
  };
  for (const Case& c : cases) {
    RenderedBlocks r = render_blocks("b-topblock", c.op, c.indent);
    // The case name is printed on failure, since all cases share these lines.
    EXPECT_EQ(with_names(r), c.text) << c.name;
    EXPECT_EQ(r.own_ids, std::vector<std::string>{"b-topblock"}) << c.name;
    EXPECT_TRUE(r.subtree_ids.empty()) << c.name;
  }
}

// Covers what ends a group: a change between prose and list lines, and a blank line. Blank lines
// at the start and end of the content add nothing.
TEST(RenderBlocksTest, ParagraphOfSeveralLinesIsGrouped) {
  RenderedBlocks r = render_blocks(
      "b-aaaaaaaa", block(BlockKind::Paragraph, "\n A line of prose \n- one\n- two\n\n Another line\n"), 0);
  EXPECT_EQ(with_names(r), "A line of prose ^A\n\n- one ^B\n- two ^C\n\nAnother line ^D\n\n");
  // One id for each prose group and one for each list item: 1 + 2 + 1.
  ASSERT_EQ(r.own_ids.size(), 4u);
  // The requested id comes first here because the first group is a single line of prose.
  EXPECT_EQ(r.own_ids[0], "b-aaaaaaaa");

  // Lines of one kind stay one group; a change of kind starts the next.
  r = render_blocks("b-aaaaaaaa", block(BlockKind::Paragraph, "- a\nprose\nmore\n-x"), 2);
  // "-x" lacks the blank after the dash, so it counts as prose and joins the two lines before it;
  // only the last line of that group has an anchor.
  EXPECT_EQ(with_names(r), "  - a ^A\n\n  prose\n  more\n  -x ^B\n\n");
}

// Checks where properties go, how deep children are indented, and how nested ids are split between
// own_ids and subtree_ids.
TEST(RenderBlocksTest, PropertiesAndChildren) {
  WriteBlockOp paragraph = block(BlockKind::Paragraph, "Text");
  paragraph.properties = {{"status", "draft"}};
  EXPECT_EQ(with_names(render_blocks("b-aaaaaaaa", paragraph, 0)), "Text ^A\n\nstatus:: draft\n\n");

  // Children of a list item are indented two more; of a heading, not at all.
  WriteBlockOp item = block(BlockKind::ListItem, "parent");
  item.children = {block(BlockKind::ListItem, "child")};
  item.children[0].children = {block(BlockKind::ListItem, "grandchild")};
  item.children.push_back(block(BlockKind::ListItem, "second"));
  RenderedBlocks r = render_blocks("b-aaaaaaaa", item, 0);
  EXPECT_EQ(with_names(r), "- parent ^A\n  - child ^B\n    - grandchild ^C\n  - second ^D\n");
  EXPECT_EQ(r.own_ids, std::vector<std::string>{"b-aaaaaaaa"});
  // There is one list for each direct child, not for each level, so the grandchild adds to the
  // first list instead of opening a third.
  ASSERT_EQ(r.subtree_ids.size(), 2u);
  EXPECT_EQ(r.subtree_ids[0].size(), 2u);  // the child and its grandchild
  EXPECT_EQ(r.subtree_ids[1].size(), 1u);

  WriteBlockOp heading = block(BlockKind::Heading, "Section");
  heading.properties = {{"source_doc", "raw/x.pdf"}, {"status", "imported"}};
  heading.children = {block(BlockKind::Paragraph, "Body")};
  heading.children[0].properties = {{"source_locator", "p. 1"}};
  // The blank line after the last property also separates the child, so nothing more is added
  // between them. "Body" starts at column 0 because its parent is a heading, and its own property
  // follows it before the text ends.
  EXPECT_EQ(with_names(render_blocks("b-aaaaaaaa", heading, 0)),
            "# Section ^A\n\nsource_doc:: raw/x.pdf\n\nstatus:: imported\n\nBody ^B\n\nsource_locator:: p. 1\n\n");
}

}  // namespace
}  // namespace core::index::writeback
