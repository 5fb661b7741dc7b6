/*
 * Runs page texts through parse_page and compares the title, frontmatter and blocks that come out
 * with hand-written expectations. Most comparisons go through describe, which flattens each block
 * to one line of text, so a whole page can be checked as a list of strings in document order. What
 * those lines leave out, namely references, end lines and generated ids, is checked by tests that
 * read the block fields directly. The last tests repeat one parse on several threads and feed in
 * very deep nesting, where the result must stay the same or the parser must simply survive.
 */
#include "core/parser/ast.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <thread>
#include <vector>

#include "core/parser/id.h"
#include "core/test_support/worked_example.h"

namespace core::parser {
namespace {

using records::BlockKind;
using records::Ref;
using records::RefKind;
using records::json::JsonValue;

// One block as a line: kind, tree place, source line, content, and the
// anchor, media path and properties when present (random ids are left out).
std::string describe(const ParsedBlock& b) {
  // The kind and its qualifier run together: a level 2 heading gives "heading2" and a fenced block
  // with language sql gives "code(sql)". References and end_line are not part of the line, so a
  // change in them goes unnoticed by tests that compare only these strings.
  std::string s(records::to_text(b.kind));
  if (b.heading_level) s += std::to_string(*b.heading_level);
  if (b.code_lang) s += "(" + *b.code_lang + ")";
  // A parent is printed as its index in ParsedPage::blocks, so inserting or dropping an earlier
  // block changes this number in the lines of later blocks. A dash keeps a block without a parent
  // apart from a child of block 0.
  s += " parent=" + (b.parent ? std::to_string(*b.parent) : std::string("-"));
  s += " depth=" + std::to_string(b.depth) + " pos=" + std::to_string(b.position) +
       " line=" + std::to_string(b.src_line) + " '" + b.content + "'";
  if (b.media_path) s += " media=" + *b.media_path;
  // The id is printed only when it came from the page. A generated id differs at each parse and
  // would make the comparison fail every time.
  if (b.has_anchor) s += " ^" + b.id;
  // Properties follow in stored order, so two properties that swap places count as a difference.
  for (const auto& [key, value] : b.properties) s += " " + key + "::" + value;
  return s;
}

std::vector<std::string> describe(const ParsedPage& page) {
  std::vector<std::string> lines;
  for (const ParsedBlock& b : page.blocks) lines.push_back(describe(b));
  return lines;
}

// One page that mixes most block kinds. Headings open the outline and list items nest in it:
// 'nested item' has parent 3, the index of 'item one', and its depth is that parent's depth 2 plus
// 1. The level 1 heading 'Second' closes the branch of 'Intro', so it has no parent and takes
// position 1 among the top-level blocks.
TEST(ParsePageTest, WorkedExample) {
  ParsedPage page = parse_page(test_support::kWorkedExamplePage);

  EXPECT_EQ(page.title, "Demo");
  EXPECT_EQ(page.frontmatter, JsonValue(JsonValue::Object{
                                  {"tags", JsonValue(JsonValue::Array{JsonValue("a"), JsonValue("b")})},
                                  {"title", JsonValue("Demo")},
                              }));
  EXPECT_EQ(describe(page), (std::vector<std::string>{
                                "heading1 parent=- depth=0 pos=0 line=5 'Intro' ^b-Qx11Wz22",
                                "paragraph parent=0 depth=1 pos=0 line=7 'First paragraph with [[Other]] and #tag.'",
                                "heading2 parent=0 depth=1 pos=1 line=9 'Details'",
                                "list_item parent=2 depth=2 pos=0 line=11 'item one'",
                                "list_item parent=3 depth=3 pos=0 line=12 'nested item'",
                                "list_item parent=2 depth=2 pos=1 line=13 'item two'",
                                "quote parent=2 depth=2 pos=2 line=15 'quoted text'",
                                "code(sql) parent=2 depth=2 pos=3 line=17 'select 1;' ^b-Km33Pr44",
                                "heading1 parent=- depth=0 pos=1 line=21 'Second' status::done",
                            }));
  // Stops the test on a wrong count, because the checks below index the blocks up to 8.
  ASSERT_EQ(page.blocks.size(), 9u);
  const ParsedBlock& first = page.blocks[1];
  // The numbers are offsets into the block's content, not into the page: "First paragraph with "
  // is 21 characters long, so the link starts at 21; the link's 9 characters and " and " with 5
  // put the tag at 35. The target stays empty and resolved stays false, since the parser does not
  // look pages up.
  EXPECT_EQ(first.refs, (std::vector<Ref>{{first.id, "", RefKind::PageLink, "[[Other]]", 21, false},
                                          {first.id, "", RefKind::Tag, "#tag", 35, false}}));
  for (size_t i : {0, 2, 3, 4, 5, 6, 7, 8}) EXPECT_TRUE(page.blocks[i].refs.empty()) << i;
  // The whole id has to match the pattern, so a valid id with extra text around it does not pass.
  const re2::RE2 form{std::string(kBlockIdPattern)};
  // Blocks 0 and 7 are left out because the page anchors them; the others must have received a
  // generated id of the same form as a written anchor.
  for (size_t i : {1, 2, 3, 4, 5, 6, 8}) {
    EXPECT_FALSE(page.blocks[i].has_anchor) << i;
    EXPECT_TRUE(re2::RE2::FullMatch(page.blocks[i].id, form)) << page.blocks[i].id;
  }
  EXPECT_TRUE(page.has_unanchored_blocks);
}

TEST(ParsePageTest, EdgeCases) {
  struct Case {
    std::string name;
    std::string text;
    // Checked in its own right because it need not come from a heading block: a string title in
    // the frontmatter wins even when empty, and otherwise the body is scanned as plain text, where
    // a "# " line inside a code block counts too.
    std::string title;
    // The complete list in document order, so a block too many fails as surely as a missing one.
    // That is how the cases for thematic breaks, empty quotes and HTML blocks show that these
    // leave nothing behind.
    std::vector<std::string> blocks;
  };
  // Folding gives the least obvious numbers. In "# H\n\n- a:: 1\n  - nested" the heading has depth
  // 0, the outer item 1 and the nested item 2. The outer item holds only a property, so it moves
  // into the heading and disappears. The nested item keeps depth 2 but loses its parent, and is
  // then numbered among the top-level blocks, after the heading: position 1.
  const Case cases[] = {
      {"a byte-order mark adds no line",
       "\xEF\xBB\xBF---\ntitle: T\n---\n# H",
       "T",
       {"heading1 parent=- depth=0 pos=0 line=4 'H'"}},
      {"an unclosed fence is Markdown (a thematic break)",
       "---\n# H\n\ntext",
       "H",
       {"heading1 parent=- depth=0 pos=0 line=2 'H'", "paragraph parent=0 depth=1 pos=0 line=4 'text'"}},
      {"CRLF frontmatter with blanks around a fence",
       "---\r\ntitle: x\r\n --- \r\n# H\r\n\r\npara\r\n",
       "x",
       {"heading1 parent=- depth=0 pos=0 line=4 'H'", "paragraph parent=0 depth=1 pos=0 line=6 'para'"}},
      {"four hyphens do not close: all of it is Markdown",
       "---\nx: 1\n----\n\npara",
       "",
       {"heading2 parent=- depth=0 pos=0 line=2 'x: 1'", "paragraph parent=0 depth=1 pos=0 line=5 'para'"}},
      {"a title that is not a string",
       "---\ntitle: [a]\n---\n# Real",
       "Real",
       {"heading1 parent=- depth=0 pos=0 line=4 'Real'"}},
      {"an empty string title wins",
       "---\ntitle: ''\n---\n# Real",
       "",
       {"heading1 parent=- depth=0 pos=0 line=4 'Real'"}},
      {"invalid YAML still counts its lines",
       "---\na: [\n---\n\npara",
       "",
       {"paragraph parent=- depth=0 pos=0 line=5 'para'"}},
      {"the title line loses its anchor",
       "# Title ^b-Qx11Wz22",
       "Title",
       {"heading1 parent=- depth=0 pos=0 line=1 'Title' ^b-Qx11Wz22"}},
      {"the title scan is plain text",
       "## Sub\n\nSetext\n===\n\n```\n  # In code ^b-Qx11Wz22\n```",
       "In code",
       {"heading2 parent=- depth=0 pos=0 line=1 'Sub'", "heading1 parent=- depth=0 pos=1 line=3 'Setext'",
        "code parent=1 depth=1 pos=0 line=6 '  # In code' ^b-Qx11Wz22"}},
      {"an anchor paragraph names the block before it",
       "Para one\n\n^b-Qx11Wz22",
       "",
       {"paragraph parent=- depth=0 pos=0 line=1 'Para one' ^b-Qx11Wz22"}},
      {"an anchor paragraph after an anchored block stays",
       "Para one ^b-Km33Pr44\n\n^b-Qx11Wz22",
       "",
       {"paragraph parent=- depth=0 pos=0 line=1 'Para one' ^b-Km33Pr44",
        "paragraph parent=- depth=0 pos=1 line=3 '' ^b-Qx11Wz22"}},
      {"a first property paragraph stays a block",
       "key:: value\n\npara",
       "",
       {"paragraph parent=- depth=0 pos=0 line=1 'key:: value' key::value",
        "paragraph parent=- depth=0 pos=1 line=3 'para'"}},
      {"a later property paragraph folds into the block before",
       "# H\n\nkey:: value\nother:: x y",
       "H",
       {"heading1 parent=- depth=0 pos=0 line=1 'H' key::value other::x y"}},
      {"a folded list item leaves its nested item without a parent",
       "# H\n\n- a:: 1\n  - nested",
       "H",
       {"heading1 parent=- depth=0 pos=0 line=1 'H' a::1", "list_item parent=- depth=2 pos=1 line=4 'nested'"}},
      {"an empty quote leaves no block", ">\n\npara", "", {"paragraph parent=- depth=0 pos=0 line=3 'para'"}},
      {"a quote holding only a list stays, empty",
       "> - item",
       "",
       {"quote parent=- depth=0 pos=0 line=1 ''", "list_item parent=- depth=0 pos=1 line=1 'item'"}},
      {"a loose list item joins its paragraphs",
       "- first\n\n  second\n",
       "",
       {"list_item parent=- depth=0 pos=0 line=1 'first\nsecond'"}},
      {"a tight list item with a nested list",
       "- a\n  - b\n    c\n- d",
       "",
       {"list_item parent=- depth=0 pos=0 line=1 'a'", "list_item parent=0 depth=1 pos=0 line=2 'b c'",
        "list_item parent=- depth=0 pos=1 line=4 'd'"}},
      {"a tight list item keeps the break between its paragraphs",
       "- boosting by:\n  ```\n  x\n  ```\n  See the kernel\n- next",
       "",
       {"list_item parent=- depth=0 pos=0 line=1 'boosting by:\nSee the kernel'",
        "code parent=0 depth=1 pos=0 line=2 'x'", "list_item parent=- depth=0 pos=1 line=6 'next'"}},
      {"a table", "| a | b |\n|---|---|\n| 1 | 2 |", "", {"table parent=- depth=0 pos=0 line=1 'a b 1 2'"}},
      {"a table with two body rows",
       "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |",
       "",
       {"table parent=- depth=0 pos=0 line=1 'a b 1 2 \n3 4'"}},
      {"a table right after a paragraph",
       "# H\nintro\n| a |\n|---|\n| 1 |",
       "H",
       {"heading1 parent=- depth=0 pos=0 line=1 'H'", "paragraph parent=0 depth=1 pos=0 line=2 'intro'",
        "table parent=0 depth=1 pos=1 line=3 'a 1'"}},
      {"task items",
       "- [x] done\n- [ ] open",
       "",
       {"list_item parent=- depth=0 pos=0 line=1 '[x] done'", "list_item parent=- depth=0 pos=1 line=2 '[ ] open'"}},
      {"inline markup is rebuilt",
       "[text](other.md) **bold** and _it_ ~~x~~ `c`",
       "",
       {"paragraph parent=- depth=0 pos=0 line=1 '[text] **bold** and *it* ~~x~~ `c`'"}},
      {"an image paragraph", "![alt](pic.png)", "", {"image parent=- depth=0 pos=0 line=1 'alt' media=pic.png"}},
      {"an image embed paragraph",
       "![[img/cat.png]]",
       "",
       {"image parent=- depth=0 pos=0 line=1 'cat' media=img/cat.png"}},
      {"a math paragraph", "$$\nx^2\n$$", "", {"math parent=- depth=0 pos=0 line=1 'x^2'"}},
      {"caret words of a code info string",
       "```sql ^b-Qx11Wz22 ^b-Km33Pr44 more\n  indented\n\n\n```",
       "",
       {"code(sql) parent=- depth=0 pos=0 line=1 '  indented' ^b-Km33Pr44"}},
      {"a caret word that is no id", "```^nope python\nx\n```", "", {"code(python) parent=- depth=0 pos=0 line=1 'x'"}},
      {"a code block's last line anchor",
       "```\ncode ^b-Qx11Wz22\n```",
       "",
       {"code parent=- depth=0 pos=0 line=1 'code' ^b-Qx11Wz22"}},
      {"an indented code block",
       "    indented ^b-Qx11Wz22\n",
       "",
       {"code parent=- depth=0 pos=0 line=1 'indented' ^b-Qx11Wz22"}},
      {"footnote definitions become blocks at their place",
       "Text[^n].\n\n[^n]: Note.\n\n[^u]: Unused.\n\nAfter.",
       "",
       {"paragraph parent=- depth=0 pos=0 line=1 'Text[^n].'", "paragraph parent=- depth=0 pos=1 line=3 'Note.'",
        "paragraph parent=- depth=0 pos=2 line=5 'Unused.'", "paragraph parent=- depth=0 pos=3 line=7 'After.'"}},
      {"headings nest by level",
       "# A\n### B\n## C\n#### D\n# E",
       "A",
       {"heading1 parent=- depth=0 pos=0 line=1 'A'", "heading3 parent=0 depth=1 pos=0 line=2 'B'",
        "heading2 parent=0 depth=1 pos=1 line=3 'C'", "heading4 parent=2 depth=2 pos=0 line=4 'D'",
        "heading1 parent=- depth=0 pos=1 line=5 'E'"}},
      {"HTML blocks outside items leave nothing",
       "<div>\nx\n</div>\n\n- item\n\n  <b>y</b>",
       "",
       {"list_item parent=- depth=0 pos=0 line=5 'item\n<b>y</b>'"}},
      {"CR-only line ends count as one line",
       "a\rb\r\r# H",
       "",
       {"paragraph parent=- depth=0 pos=0 line=1 'a b'", "heading1 parent=- depth=0 pos=1 line=1 'H'"}},
      {"a title that is a number",
       "---\ntitle: 42\n---\n  # Real ^b-Qx11Wz22 \n",
       "Real",
       {"heading1 parent=- depth=0 pos=0 line=4 'Real' ^b-Qx11Wz22"}},
      {"thematic breaks leave nothing",
       "para\n\n***\n\n- - -\n\n___\nafter",
       "",
       {"paragraph parent=- depth=0 pos=0 line=1 'para'", "paragraph parent=- depth=0 pos=1 line=8 'after'"}},
      {"an HTML block inside a list item joins the item's text",
       "- item\n\n  <div>\n  y\n  </div>\n- b",
       "",
       {"list_item parent=- depth=0 pos=0 line=1 'item<div>\ny\n</div>'",
        "list_item parent=- depth=0 pos=1 line=6 'b'"}},
      {"a table and a quote inside a list item are its children",
       "- item\n  | a |\n  |---|\n  | 1 |\n\n  > q\n- next",
       "",
       {"list_item parent=- depth=0 pos=0 line=1 'item'", "table parent=0 depth=1 pos=0 line=2 'a 1'",
        "quote parent=0 depth=1 pos=1 line=6 'q'", "list_item parent=- depth=0 pos=1 line=7 'next'"}},
      {"a heading inside a list item stays on the heading stack",
       "- # In item\n\nafter",
       "",
       {"list_item parent=- depth=0 pos=0 line=1 ''", "heading1 parent=0 depth=1 pos=0 line=1 'In item'",
        "paragraph parent=1 depth=2 pos=0 line=3 'after'"}},
      {"a paragraph starts after its link reference definitions",
       "[r]: /u\n[s]:\n/v\ntext [r]\n\nSetext\n===",
       "",
       {"paragraph parent=- depth=0 pos=0 line=4 'text [r]'", "heading1 parent=- depth=0 pos=1 line=6 'Setext'"}},
      {"a definition whose label spans lines is skipped as well",
       "[\nfoo\n]: /url\nbar\n\n[a\nb]: /u 't'\n[c]\n",
       "",
       {"paragraph parent=- depth=0 pos=0 line=4 'bar'", "paragraph parent=- depth=0 pos=1 line=8 '[c]'"}},
      {"a footnote definition inside a nested item joins that item",
       "- a\n  - b\n\n    [^n]: deep\n  - c[^n]\n- e",
       "",
       {"list_item parent=- depth=0 pos=0 line=1 'a'", "list_item parent=0 depth=1 pos=0 line=2 'b\ndeep'",
        "list_item parent=0 depth=1 pos=1 line=5 'c[^n]'", "list_item parent=- depth=0 pos=1 line=6 'e'"}},
      {"frontmatter tags make no references",
       "---\ntags: [x]\n---\nplain",
       "",
       {"paragraph parent=- depth=0 pos=0 line=4 'plain'"}},
  };
  // The case name is attached to both checks, as a failure would otherwise not tell which table
  // entry it belongs to.
  for (const auto& c : cases) {
    ParsedPage page = parse_page(c.text);
    EXPECT_EQ(page.title, c.title) << c.name;
    EXPECT_EQ(describe(page), c.blocks) << c.name;
  }
}

// Where each block's own text ends: "kind:src_line-end_line" per block.
TEST(ParsePageTest, EndLineIsWhereTheBlockTextEnds) {
  struct Case {
    const char* text;
    std::vector<std::string> blocks;
  };
  const Case cases[] = {
      {"---\ntitle: T\n---\nOne\ntwo\n\n# Head\n", {"paragraph:4-5", "heading:7-7"}},
      {"Under\nlined\n===\n", {"heading:1-2"}},
      // A list item ends with its own last paragraph, not with its children.
      {"- a\n  more\n  - child\n\n  late\n- b", {"list_item:1-5", "list_item:3-3", "list_item:6-6"}},
      {"- ```\n  x\n  ```\n", {"list_item:1-0", "code:1-3"}},
      // Closing fences: the same character, at least as long; else the code
      // runs on and has no end line.
      {"~~~~\nx\n~~~~~\n\nafter\n", {"code:1-3", "paragraph:5-5"}},
      {"~~~~\nx\n~~~\n\nafter\n", {"code:1-0"}},
      {"```\nx\n~~~\n", {"code:1-0"}},
      {"- a\n  ```\n  x\n\nz\n", {"list_item:1-1", "code:2-0", "paragraph:5-5"}},
      {"    indented\n    code\n\nend", {"code:1-2", "paragraph:4-4"}},
      {"> q1\n> q2\n>\n> - item\n", {"quote:1-2", "list_item:4-4"}},
      {"| a |\n|---|\n| 1 |\n\n![alt](x.png)\n\n$$\nx\n$$\n", {"table:1-3", "image:5-5", "math:7-9"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // The loop refers to a member of the returned page, which keeps the whole temporary page alive
    // until the loop is done.
    for (const ParsedBlock& b : parse_page(c.text).blocks) {
      // The kind alone is printed here, without level or language, so a heading of either form
      // reads "heading".
      got.push_back(std::string(records::to_text(b.kind)) + ":" + std::to_string(b.src_line) + "-" +
                    std::to_string(b.end_line));
    }
    EXPECT_EQ(got, c.blocks) << c.text;
  }
}

// References are tied to a block by id, yet an anchor paragraph can give the block its id only
// after its text has been read. The references must end up with that anchor and not with an id the
// block had before it.
TEST(ParsePageTest, ReferencesCarryTheFinalBlockId) {
  ParsedPage page = parse_page("See [[X]] and ((b-Km33Pr44))\n\n^b-Qx11Wz22");
  // The anchor paragraph folds into the one before it, which leaves a single block. "See " puts
  // the link at offset 4; its 5 characters and " and " put the block reference at 14.
  ASSERT_EQ(page.blocks.size(), 1u);
  EXPECT_EQ(page.blocks[0].refs,
            (std::vector<Ref>{{"b-Qx11Wz22", "", RefKind::PageLink, "[[X]]", 4, false},
                              {"b-Qx11Wz22", "", RefKind::BlockRef, "((b-Km33Pr44))", 14, false}}));

  // A media reference is the exception to the empty target: the path is already known, so it fills
  // both the target and the text, at offset 0.
  page = parse_page("# H\n\n![a](p.png)");
  ASSERT_EQ(page.blocks.size(), 2u);
  EXPECT_EQ(page.blocks[1].refs, (std::vector<Ref>{{page.blocks[1].id, "p.png", RefKind::Media, "p.png", 0, false}}));
}

TEST(ParsePageTest, ReferencesOfEveryInlineKind) {
  // The part after "#" decides the kind: plain text makes a heading reference, a caret with a
  // block id makes a block reference, the same kind as the "((...))" form. Offsets add up along
  // the line: the 17 characters of "[[P#^b-Km33Pr44]]" start at 16, so the embed after the next
  // blank starts at 34.
  ParsedPage page = parse_page("x [[P]] [[P#H]] [[P#^b-Km33Pr44]] ![[E]] ((b-Km33Pr44)) #t\n\n![[img/cat.png]]");
  ASSERT_EQ(page.blocks.size(), 2u);
  const std::string& id = page.blocks[0].id;
  EXPECT_EQ(page.blocks[0].refs, (std::vector<Ref>{{id, "", RefKind::PageLink, "[[P]]", 2, false},
                                                   {id, "", RefKind::Heading, "[[P#H]]", 8, false},
                                                   {id, "", RefKind::BlockRef, "[[P#^b-Km33Pr44]]", 16, false},
                                                   {id, "", RefKind::Embed, "![[E]]", 34, false},
                                                   {id, "", RefKind::BlockRef, "((b-Km33Pr44))", 41, false},
                                                   {id, "", RefKind::Tag, "#t", 56, false}}));
  // An embed of an image file alone in a paragraph is an image block: the
  // embed is found in the rebuilt text (its alternative text) no more.
  const ParsedBlock& image = page.blocks[1];
  // The content is the file name without folder and extension, "cat" from "img/cat.png". The full
  // path survives only in the media reference, which is why that reference has to be present.
  EXPECT_EQ(image.kind, BlockKind::Image);
  EXPECT_EQ(image.content, "cat");
  EXPECT_EQ(image.refs, (std::vector<Ref>{{image.id, "img/cat.png", RefKind::Media, "img/cat.png", 0, false}}));
}

// A generated id is good for one parse only. Code that has to find a block again later needs an
// anchor written in the page, as block 2 has here.
TEST(ParsePageTest, UnanchoredBlocksGetFreshIdsAtEveryParse) {
  const std::string text = "# A\n\npara\n\n- item ^b-Qx11Wz22\n";
  ParsedPage first = parse_page(text);
  ParsedPage second = parse_page(text);
  ASSERT_EQ(first.blocks.size(), 3u);
  ASSERT_EQ(second.blocks.size(), 3u);
  const re2::RE2 form{std::string(kBlockIdPattern)};
  // Only the first two blocks lack an anchor; the list item's id comes from the text and is the
  // same in both parses.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(re2::RE2::FullMatch(first.blocks[i].id, form));
    EXPECT_NE(first.blocks[i].id, second.blocks[i].id);
  }
  EXPECT_EQ(first.blocks[2].id, "b-Qx11Wz22");
  EXPECT_EQ(second.blocks[2].id, "b-Qx11Wz22");
}

TEST(ParsePageTest, UnanchoredFlag) {
  // The flag starts false and only a block without an anchor sets it, so a page without blocks,
  // empty or with nothing but frontmatter, leaves it false.
  EXPECT_FALSE(parse_page("").has_unanchored_blocks);
  EXPECT_FALSE(parse_page("---\ntitle: x\n---\n").has_unanchored_blocks);
  // The last paragraph is an anchor for 'para', not a block of its own, so both remaining blocks
  // are anchored. Without it, in the next check, 'para' alone is enough to set the flag.
  EXPECT_FALSE(parse_page("# A ^b-Qx11Wz22\n\npara\n\n^b-Km33Pr44").has_unanchored_blocks);
  EXPECT_TRUE(parse_page("# A ^b-Qx11Wz22\n\npara").has_unanchored_blocks);
}

// A single "~" is a strikethrough mark only while the library's table of
// marks holds it, which each parse changes for its inline pass; a paragraph
// that starts with a link definition is probed by parses without extensions.
TEST(ParsePageTest, ParsesOnSeveralThreadsAtOnce) {
  // Touches each extension and both repair steps at once: a table, a task item and strikethrough,
  // a footnote that nothing refers to, and a link definition in front of a paragraph.
  const std::string text =
      "# T\n\n| a |\n|---|\n| 1 |\n\n- [x] t ~~s~~ [^n]\n\n[^n]: note\n\n[^u]: unused\n\n"
      "[d]: /url\nsingle ~x~ and *a ~b* c~\n";
  // Taken on this thread before the others start, as the result of an undisturbed parse. The
  // comparison can hold across parses because describe prints no generated ids.
  const std::vector<std::string> expected = describe(parse_page(text));
  // Heading, table, list item, two footnote definitions and the closing paragraph make six; the
  // count is asserted before block 5 is read.
  ASSERT_EQ(expected.size(), 6u);
  // Shows that the text really depends on the single "~": the pair around x is rebuilt as "~~x~~",
  // while the one that opens inside the emphasis and would close outside it stays plain text.
  // Without such a mark the threads could agree and prove little.
  EXPECT_EQ(parse_page(text).blocks[5].content, "single ~~x~~ and *a ~b* c~");
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<int> mismatches(8, 0);
  for (size_t t = 0; t < mismatches.size(); ++t) {
    // The index is captured by value because the loop changes t while the threads run. The rest is
    // captured by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      // A failed comparison adds 1, so the element ends as the number of wrong results out of 200.
      // Counting here leaves the reporting to the main thread.
      for (int i = 0; i < 200; ++i) mismatches[t] += describe(parse_page(text)) != expected;
    });
  }
  // The counters may be read only after every join; a thread still joinable when the vector is
  // destroyed would also end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

// Uses parse_page, which sets no memory bound, so that the depth itself is put to the test; with
// parse_page_bounded such a page could be turned away with an error instead.
TEST(ParsePageTest, DeepNestingParsesWithoutCrashing) {
  ParsedPage quotes = parse_page(std::string(50000, '>') + " deep\n");
  // Guards the call to back below, which is undefined on an empty vector. The number of quote
  // blocks is not checked, only that the text arrives in the last one.
  ASSERT_FALSE(quotes.blocks.empty());
  EXPECT_EQ(quotes.blocks.back().content, "deep");

  std::string list;
  // Each "- " opens a list inside the item before it, so a single line of 40000 characters and an
  // x builds 20000 nested items.
  for (int i = 0; i < 20000; ++i) list += "- ";
  ParsedPage items = parse_page(list + "x\n");
  ASSERT_EQ(items.blocks.size(), 20000u);
  // The outermost item has depth 0 and each further one adds 1, which gives 19999 for the item
  // numbered 20000.
  EXPECT_EQ(items.blocks.back().depth, 19999u);
  EXPECT_EQ(items.blocks.back().content, "x");
}

}  // namespace
}  // namespace core::parser
