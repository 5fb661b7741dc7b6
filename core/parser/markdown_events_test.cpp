/*
 * Checks the event stream of walk_markdown against expected results. events_of runs a text through
 * the walker and writes each event as a short token, with tag_name naming the tags, so a whole
 * stream compares as one string. The first test does this for a table of small inputs. The second
 * only counts start events, since its inputs nest tens of thousands of levels deep.
 */
#include "core/parser/markdown_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core::parser {
namespace {

// These short names are part of the expected strings below, so changing one means changing the
// cases that use it.
std::string tag_name(MarkdownTag tag) {
  switch (tag) {
    case MarkdownTag::Paragraph:
      return "p";
    case MarkdownTag::Heading:
      return "h";
    case MarkdownTag::BlockQuote:
      return "quote";
    case MarkdownTag::CodeBlock:
      return "code";
    case MarkdownTag::List:
      return "list";
    case MarkdownTag::Item:
      return "item";
    case MarkdownTag::Table:
      return "table";
    case MarkdownTag::TableHead:
      return "head";
    case MarkdownTag::TableRow:
      return "row";
    case MarkdownTag::TableCell:
      return "cell";
    case MarkdownTag::Emphasis:
      return "em";
    case MarkdownTag::Strong:
      return "strong";
    case MarkdownTag::Strikethrough:
      return "del";
    case MarkdownTag::Link:
      return "link";
    case MarkdownTag::Image:
      return "img";
    case MarkdownTag::HtmlBlock:
      return "html";
    case MarkdownTag::FootnoteDefinition:
      return "fndef";
  }
  return "?";
}

// The event stream as compact tokens: "<p@3" starts a paragraph on line 3
// (lines shown for block starts only), ">p" ends it, "'x'" is text.
std::string events_of(std::string_view markdown) {
  std::string out;
  // The event's views end with the callback, so each token copies the bytes it needs into out.
  walk_markdown(markdown, [&out](const MarkdownEvent& e) {
    if (!out.empty()) out += ' ';
    using T = MarkdownEvent::Type;
    switch (e.type) {
      case T::Start:
        out += "<" + tag_name(e.tag);
        if (e.tag == MarkdownTag::Heading) out += std::to_string(e.heading_level);
        // The brackets tell the two kinds of code block apart: a fence without an info string
        // prints as "<code[]@2", an indented block as "<code@5".
        if (e.tag == MarkdownTag::CodeBlock && e.fenced) out += "[" + std::string(e.info) + "]";
        if (e.tag == MarkdownTag::Image) out += "(" + std::string(e.url) + ")";
        // Inline elements and the inner parts of a table print no line, so their line values are
        // not compared; nor is end_line, for any tag.
        if (e.tag != MarkdownTag::Emphasis && e.tag != MarkdownTag::Strong && e.tag != MarkdownTag::Strikethrough &&
            e.tag != MarkdownTag::Link && e.tag != MarkdownTag::Image && e.tag != MarkdownTag::TableHead &&
            e.tag != MarkdownTag::TableRow && e.tag != MarkdownTag::TableCell) {
          out += "@" + std::to_string(e.line);
        }
        break;
      case T::End:
        out += ">" + tag_name(e.tag);
        break;
      case T::Text:
        // Nothing is escaped: a quote or line feed in the text lands in the token as it is.
        out += "'" + std::string(e.text) + "'";
        break;
      case T::Code:
        out += "`" + std::string(e.text) + "`";
        break;
      case T::Html:
        out += "html'" + std::string(e.text) + "'";
        break;
      case T::FootnoteReference:
        out += "fn:" + std::string(e.text);
        break;
      case T::SoftBreak:
        out += "soft";
        break;
      case T::HardBreak:
        out += "hard";
        break;
      case T::Rule:
        out += "rule";
        break;
      case T::TaskListMarker:
        out += e.checked ? "[x]" : "[ ]";
        break;
    }
  });
  return out;
}

TEST(MarkdownEventsTest, FollowsThePageParsersEventModel) {
  // The events string is the complete stream, so an extra, missing or reordered event fails the
  // case.
  struct Case {
    std::string name;
    std::string markdown;
    std::string events;
  };
  const Case cases[] = {
      {"tight list items keep their paragraphs", "- a\n- b",
       "<list@1 <item@1 <p@1 'a' >p >item <item@2 <p@2 'b' >p >item >list"},
      {"loose list items keep their paragraphs", "- a\n\n- b",
       "<list@1 <item@1 <p@1 'a' >p >item <item@3 <p@3 'b' >p >item >list"},
      {"a tight item's second paragraph after a nested code block", "- by:\n  ```\n  x\n  ```\n  See",
       "<list@1 <item@1 <p@1 'by:' >p <code[]@2 'x\n' >code <p@5 'See' >p >item >list"},
      {"header cells stand in the table head without a row", "| a | b |\n|---|---|\n| 1 | 2 |",
       "<table@1 <head <cell 'a' >cell <cell 'b' >cell >head <row <cell '1' >cell <cell '2' >cell >row >table"},
      {"the task marker follows the start of the first paragraph", "- [x] done\n- [ ] open",
       "<list@1 <item@1 <p@1 [x] 'done' >p >item <item@2 <p@2 [ ] 'open' >p >item >list"},
      {"the task marker of a loose item follows its paragraph start", "1. [x] a\n\n   b",
       "<list@1 <item@1 <p@1 [x] 'a' >p <p@3 'b' >p >item >list"},
      {"inline elements", "*a* **b** ~~c~~ `d` <i>e</i> [f](u) ![g](h.png)",
       "<p@1 <em 'a' >em ' ' <strong 'b' >strong ' ' <del 'c' >del ' ' `d` ' ' html'<i>' 'e' html'</i>' ' ' "
       "<link 'f' >link ' ' <img(h.png) 'g' >img >p"},
      {"breaks", "a\nb  \nc", "<p@1 'a' soft 'b' hard 'c' >p"},
      {"fenced and indented code", "```sql ^b-Qx11Wz22\nx\n```\n\n    y\n",
       "<code[sql ^b-Qx11Wz22]@1 'x\n' >code <code@5 'y\n' >code"},
      {"html blocks and rules", "<div>\nx\n</div>\n\n---\n", "<html@1 html'<div>\nx\n</div>\n' >html rule"},
      {"a referenced footnote definition stays at its place", "a[^n]\n\n[^n]: note\n\nb",
       "<p@1 'a' fn:n >p <fndef@3 <p@3 'note' >p >fndef <p@5 'b' >p"},
      {"an unreferenced footnote definition is kept", "a\n\n[^u]: unused\n\nb",
       "<p@1 'a' >p <fndef@3 <p@3 'unused' >p >fndef <p@5 'b' >p"},
      {"unreferenced definitions are kept when the text ends inside an open block", "[^u]: unused\n\n```\nopen",
       "<fndef@1 <p@1 'unused' >p >fndef <code[]@3 'open\n' >code"},
      {"a referenced definition before an unreferenced one, with a table in front",
       "| a |\n|---|\n\n[^u]: u\n[^r]: r\n\nx[^r]",
       "<table@1 <head <cell 'a' >cell >head >table <fndef@4 <p@4 'u' >p >fndef <fndef@5 <p@5 'r' >p >fndef "
       "<p@7 'x' fn:r >p"},
      {"a footnote definition inside a quote goes back into it", "> q\n>\n> [^n]: note\n\nx[^n]",
       "<quote@1 <p@1 'q' >p <fndef@3 <p@3 'note' >p >fndef >quote <p@5 'x' fn:n >p"},
      {"a footnote reference keeps the label as written", "x[^Note]\n\n[^note]: n",
       "<p@1 'x' fn:Note >p <fndef@3 <p@3 'n' >p >fndef"},
      {"a table right after paragraph lines starts at its header row", "p1\np2\n| a |\n|---|\n| 1 |\n",
       "<p@1 'p1' soft 'p2' >p <table@3 <head <cell 'a' >cell >head <row <cell '1' >cell >row >table"},
      {"link reference definitions are not part of the paragraph", "[r]: /u\n[s]:\n/v\ntext [r]\n",
       "<p@4 'text ' <link 'r' >link >p"},
      {"only line feeds count as line breaks for line numbers", "a\r\rb\r\n\r\n# H\n\n- x\r- y",
       "<p@1 'a' >p <p@1 'b' >p <h1@3 'H' >h <list@5 <item@5 <p@5 'x' >p >item <item@5 <p@5 'y' >p >item >list"},
  };
  for (const auto& c : cases) {
    // A mismatch does not stop the loop, so one run reports every case that differs.
    EXPECT_EQ(events_of(c.markdown), c.events) << c.name;
  }
}

// Recursion per level could overflow the stack, which would end the test program rather than fail
// an expectation. The exact counts also show that no level is dropped.
TEST(MarkdownEventsTest, DeepNestingDoesNotExhaustTheStack) {
  size_t quotes = 0;
  // Each ">" opens a quote inside the one before. The temporary string lives until the full call
  // expression ends, so the view stays valid through the walk.
  walk_markdown(std::string(50000, '>') + " deep", [&quotes](const MarkdownEvent& e) {
    if (e.type == MarkdownEvent::Type::Start && e.tag == MarkdownTag::BlockQuote) ++quotes;
  });
  EXPECT_EQ(quotes, 50000u);

  std::string list;
  // Repeated markers on one line nest: "- - x" is an item holding a list whose item holds x, so
  // 20000 markers give 20000 items.
  for (int i = 0; i < 20000; ++i) list += "- ";
  size_t items = 0;
  walk_markdown(list + "x", [&items](const MarkdownEvent& e) {
    if (e.type == MarkdownEvent::Type::Start && e.tag == MarkdownTag::Item) ++items;
  });
  EXPECT_EQ(items, 20000u);
}

}  // namespace
}  // namespace core::parser
