/*
 * Runs tables of short texts through the wiki syntax functions and compares whole results with the
 * equality operators of the result types, so a wrong kind, a shifted offset or a part that is
 * present when it should be absent fails its row. The table loops stream the input text to name
 * the failing row. Many rows expect no result, which fixes where each form ends. The last test
 * covers the compiled patterns themselves.
 */
#include "core/parser/syntax.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace core::parser {

// Readable failure output.
void PrintTo(const InlineRef& ref, std::ostream* os) {
  *os << records::to_text(ref.kind) << " " << ref.raw_text << " @" << ref.offset;
}

namespace {

using records::RefKind;

// An empty `expected` means that the text holds no reference.
struct RefCase {
  std::string text;
  std::vector<InlineRef> expected;
};

// The passes run as embeds, links, block references, tags, so the mixed row finds offsets 24, 18,
// 3 and 0 in that order and only the final sort turns them round. Offsets count bytes: in the row
// with a two-byte letter and a space, the tag starts at 3. In "See [[Page #later]]" the link
// claims bytes 4 to 19, and the tag name at 12 to 17 falls inside and is dropped.
TEST(InlineRefsTest, FindsLinksEmbedsBlockRefsAndTags) {
  const RefCase cases[] = {
      {"[[Alpha]] and [[Beta]]", {{RefKind::PageLink, "[[Alpha]]", 0}, {RefKind::PageLink, "[[Beta]]", 14}}},
      // The "]" before the second link is consumed by the first match.
      {"[[Alpha]][[Beta]]", {{RefKind::PageLink, "[[Alpha]]", 0}}},
      {"![[Diagram]]", {{RefKind::Embed, "![[Diagram]]", 0}}},
      {"x![[Diagram]]", {{RefKind::Embed, "![[Diagram]]", 1}}},
      {"![[Page#^b-Xy7Kp2Qz]]", {{RefKind::Embed, "![[Page#^b-Xy7Kp2Qz]]", 0}}},
      {"[[Page#^b-Xy7Kp2Qz]]", {{RefKind::BlockRef, "[[Page#^b-Xy7Kp2Qz]]", 0}}},
      {"[[#^b-Xy7Kp2Qz]]", {{RefKind::BlockRef, "[[#^b-Xy7Kp2Qz]]", 0}}},
      {"[[Page#Intro]]", {{RefKind::Heading, "[[Page#Intro]]", 0}}},
      {"[[Page]]", {{RefKind::PageLink, "[[Page]]", 0}}},
      {"[[Page.md]]", {{RefKind::PageLink, "[[Page.md]]", 0}}},
      {"[[Page#]]", {{RefKind::PageLink, "[[Page#]]", 0}}},
      {"[[Page#^]]", {{RefKind::PageLink, "[[Page#^]]", 0}}},
      {"a [[x]]", {{RefKind::PageLink, "[[x]]", 2}}},
      // The tag lies inside the link's span (the link names a heading).
      {"See [[Page #later]]", {{RefKind::Heading, "[[Page #later]]", 4}}},
      {"((b-Xy7Kp2Qz))", {{RefKind::BlockRef, "((b-Xy7Kp2Qz))", 0}}},
      {"((b-Xy7Kp2Q))", {}},
      {"((b-Xy7Kp2Qzx))", {}},
      {"#2024", {}},
      {"a#tag", {}},
      {"#Topic/sub_part-2", {{RefKind::Tag, "#Topic/sub_part-2", 0}}},
      {"\xC3\xA9 #x", {{RefKind::Tag, "#x", 3}}},
      // Unicode white space (no-break space, ideographic space) separates tags.
      {"a\xC2\xA0#x\xE3\x80\x80#y", {{RefKind::Tag, "#x", 3}, {RefKind::Tag, "#y", 8}}},
      {"#a #b", {{RefKind::Tag, "#a", 0}, {RefKind::Tag, "#b", 3}}},
      // Ordered by offset whatever pass found them.
      {"#t ((b-Xy7Kp2Qz)) [[P]] ![[E]]",
       {{RefKind::Tag, "#t", 0},
        {RefKind::BlockRef, "((b-Xy7Kp2Qz))", 3},
        {RefKind::PageLink, "[[P]]", 18},
        {RefKind::Embed, "![[E]]", 24}}},
      // A link target may span a line break (negated classes match it).
      {"[[a\nb]]", {{RefKind::PageLink, "[[a\nb]]", 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_inline_refs(c.text), c.expected) << c.text;
  }
}

// The first "#" splits the target, so "a#b#c" keeps "b#c" as its heading. Every trailing ".md" is
// removed, in lower case only; for ".md" alone the page is then present but empty, unlike "#^^ b-1
// ", where it is absent. That row also shows that leading carets are all skipped and that the
// block id's form is not checked here.
TEST(LinkTargetTest, SplitsPageBlockAndHeading) {
  struct Case {
    std::string target;
    LinkTarget expected;
  };
  const Case cases[] = {
      {"Page", {"Page", std::nullopt, std::nullopt}},
      {"  Page  ", {"Page", std::nullopt, std::nullopt}},
      {"notes.md.md", {"notes", std::nullopt, std::nullopt}},
      {"notes.MD", {"notes.MD", std::nullopt, std::nullopt}},
      {".md", {"", std::nullopt, std::nullopt}},
      {"Page#Intro", {"Page", std::nullopt, "Intro"}},
      {"Page # Intro part ", {"Page", std::nullopt, "Intro part"}},
      {"Page#^b-Xy7Kp2Qz", {"Page", "b-Xy7Kp2Qz", std::nullopt}},
      {"#^^ b-1 ", {std::nullopt, "b-1", std::nullopt}},
      {"Page#^", {"Page", std::nullopt, std::nullopt}},
      {"Page#", {"Page", std::nullopt, std::nullopt}},
      {"a#b#c", {"a", std::nullopt, "b#c"}},
      {"", {}},
      {" \xE2\x80\x83 ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_link_target(c.target), c.expected) << c.target;
  }
}

// The white space before the caret belongs to the match, so it leaves the rest together with the
// anchor, while leading white space as in " lead" stays. Without white space or the start of the
// text before the caret there is no anchor.
TEST(AnchorTest, FindsAndSplitsTrailingAnchors) {
  struct Case {
    std::string text;
    std::string rest;
    std::optional<std::string> anchor;
  };
  const Case cases[] = {
      {"text ^b-Xy7Kp2Qz", "text", "b-Xy7Kp2Qz"},           {"^b-Xy7Kp2Qz  ", "", "b-Xy7Kp2Qz"},
      {"text  ^b-Xy7Kp2Qz \n", "text", "b-Xy7Kp2Qz"},       {"text\xE3\x80\x80^b-Xy7Kp2Qz", "text", "b-Xy7Kp2Qz"},
      {"text^b-Xy7Kp2Qz", "text^b-Xy7Kp2Qz", std::nullopt}, {"^b-Xy7Kp2Qz more", "^b-Xy7Kp2Qz more", std::nullopt},
      {"text ^b-Xy7Kp2Q", "text ^b-Xy7Kp2Q", std::nullopt}, {" lead ^b-Xy7Kp2Qz", " lead", "b-Xy7Kp2Qz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_anchor(c.text), c.anchor) << c.text;
    auto [rest, anchor] = split_anchor(c.text);
    EXPECT_EQ(rest, c.rest) << c.text;
    EXPECT_EQ(anchor, c.anchor) << c.text;
    // This function puts a space before the line and searches with the same pattern, so its answer
    // must be the opposite of find_anchor's.
    EXPECT_EQ(is_not_anchor_line(c.text), !c.anchor.has_value()) << c.text;
  }
  // A line that is only an anchor is an anchor line too.
  EXPECT_FALSE(is_not_anchor_line("^b-Xy7Kp2Qz"));
}

// A value runs from the end of its "::" to the start of the next key. In "a:: 1 b:: 2" the first
// match ends at 3 and the next key starts at 6, which leaves " 1 ", trimmed to "1". A key needs
// white space or the start of the line before it, so the "a::b" after a slash stays part of the
// value. One empty value, as in "a:: b:: c", rejects the whole line.
TEST(PropertyTest, ParsesPropertyLines) {
  using Props = std::vector<Property>;
  struct Case {
    std::string line;
    std::optional<Props> expected;
  };
  const Case cases[] = {
      {"status:: done", Props{{"status", "done"}}},
      {"a:: 1 b:: 2", Props{{"a", "1"}, {"b", "2"}}},
      {"k :: v", Props{{"k", "v"}}},
      {"  Key_1-x::  spaced value  ", Props{{"Key_1-x", "spaced value"}}},
      {"url:: http://x.org/a::b", Props{{"url", "http://x.org/a::b"}}},
      {"note a:: 1", std::nullopt},
      {"a:: b:: c", std::nullopt},
      {"a::", std::nullopt},
      {"", std::nullopt},
      {"1a:: x", std::nullopt},
      {"plain text", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_property_line(c.line), c.expected) << c.line;
  }
  // Unlike a single line, a text tolerates lines that are not properties: they add nothing, and
  // the others keep their order.
  EXPECT_EQ(extract_properties("a:: 1\r\nnot one\nb:: 2 c:: 3\n"), (Props{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
}

// An embed has no alternative text of its own, so the file stem stands in: both "/" and "\" end a
// directory, and only the last extension goes, giving "b.c" for "b.c.jpeg". In ".png" the only dot
// comes first, so the name is kept whole.
TEST(MediaLineTest, RecognisesWholeImageLines) {
  struct Case {
    std::string text;
    std::optional<MediaLine> expected;
  };
  const Case cases[] = {
      {"![cat](img/cat.png)", MediaLine{"cat", "img/cat.png"}},
      {"  ![](x y.png)  ", MediaLine{"", "x y.png"}},
      {"![[img/cat.png]]", MediaLine{"cat", "img/cat.png"}},
      {"![[a\\b.c.jpeg]]", MediaLine{"b.c", "a\\b.c.jpeg"}},
      {"![[dir/.png]]", MediaLine{".png", "dir/.png"}},
      {"![[cat.PNG]]", std::nullopt},
      {"![[cat.pdf]]", std::nullopt},
      {"![a](x.png) ![b](y.png)", std::nullopt},
      {"see ![a](x.png)", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_media_line(c.text), c.expected) << c.text;
  }
}

// A trailing anchor is split off before the delimiters are tested. Four dollar signs pass the
// length test, but stripping leaves nothing, hence no result. A leading caret word is dropped only
// when it is a valid anchor, so "^notanid" stays; a line that ends with an anchor is left out and
// its neighbours are joined.
TEST(MathBlockTest, ExtractsDisplayMath) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"$$x^2$$", "x^2"},
      {"$$ a $$ ^b-Xy7Kp2Qz", "a"},
      {"$$$$", std::nullopt},
      {"$$", std::nullopt},
      {"$$ ^b-Xy7Kp2Qz a+b $$", "a+b"},
      {"$$ ^notanid a $$", "^notanid a"},
      {"$$\na\n^b-Xy7Kp2Qz\nb\n$$", "a\nb"},
      {"$x$", std::nullopt},
      {"text $$x$$", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(math_block_content(c.text), c.expected) << c.text;
  }
}

TEST(TextHelpersTest, SplitsLinesAndWords) {
  using Views = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), Views{});
  EXPECT_EQ(split_lines("a\r\nb\n"), (Views{"a", "b"}));
  // The last "\r" has no "\n" after it and therefore stays.
  EXPECT_EQ(split_lines("a\n\nb\r"), (Views{"a", "", "b\r"}));
  EXPECT_EQ(split_whitespace(" sql\t^b-1\xC2\xA0x "), (Views{"sql", "^b-1", "x"}));
  // The trailing space must survive, since only the start is trimmed.
  EXPECT_EQ(trim_start_whitespace("\xE2\x80\x80 a b "), "a b ");
}

TEST(PatternsTest, CompileAndBindToTheWholeText) {
  for (const re2::RE2* re : {&ANCHOR_PATTERN(), &EMBED_PATTERN(), &WIKI_LINK_PATTERN(), &BLOCK_REF_PATTERN(),
                             &PROPERTY_PATTERN(), &TAG_PATTERN(), &IMAGE_LINE_PATTERN(), &IMAGE_EMBED_LINE_PATTERN()}) {
    // RE2 reports a malformed pattern through ok() and does not throw; without this check a typing
    // error would look like a text without matches.
    EXPECT_TRUE(re->ok()) << re->pattern();
  }
  // "$" matches only at the very end, not before a line break inside the text.
  EXPECT_FALSE(find_anchor("a ^b-Xy7Kp2Qz\nmore"));
}

}  // namespace
}  // namespace core::parser
