/*
 * Checks the reader by flattening its events into "Kind:text" strings, which events_of collects
 * until the end or the first error, and comparing them with literal expectations. The cases cover
 * ordinary markup, exact error messages, the depth limit and the repetition of the last event.
 * Entity resolution is tested apart from the reader, on raw strings.
 */
#include "core/document_extractor/xml_pull_reader.h"

#include <gtest/gtest.h>

namespace core::document_extractor {
namespace {

// The events of a whole document as "Kind:text" lines, up to and including
// the end or the first error.
std::vector<std::string> events_of(std::string_view xml, size_t max_depth = kMaxXmlDepth) {
  // Indexed by the numeric value of the kind, so the names must keep the order of XmlEventKind; a
  // new kind needs its name at the same place.
  static const char* kNames[] = {"Start", "End", "Empty",   "Text", "CData", "Comment",
                                 "Decl",  "PI",  "DocType", "Eof",  "Error"};
  std::vector<std::string> out;
  XmlPullReader reader(xml, max_depth);
  while (true) {
    XmlEvent e = reader.next();
    out.push_back(std::string(kNames[static_cast<int>(e.kind)]) + ":" + std::string(e.text));
    if (e.kind == XmlEventKind::EndOfInput || e.kind == XmlEventKind::Error) return out;
  }
}

TEST(XmlPullReader, YieldsEveryKindOfEventInOrder) {
  // The awkward spots are deliberate: ">" inside a quoted attribute and an entity literal, "/" as
  // the last attribute value, and white space before the ">" of an end tag. The blank runs between
  // tags must leave no Text events.
  std::string_view xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE d [ <!ENTITY e \"x>y\"> ]>\n"
      "<w:d a=\"1>2\" b='/'>\n"
      "  <!-- note -->\n"
      "  <w:p>  Hello\tworld \r\n</w:p>\n"
      "  <w:br/><w:br  />\n"
      "  <![CDATA[<raw>]]><?pi data?>\n"
      "  <w:t>a &amp; b</w:t >\n"
      "</w:d>\n";
  std::vector<std::string> expected = {"Decl:xml version=\"1.0\"",
                                       "DocType:DOCTYPE d [ <!ENTITY e \"x>y\"> ]",
                                       "Start:w:d",
                                       "Comment: note ",
                                       "Start:w:p",
                                       "Text:Hello\tworld",
                                       "End:w:p",
                                       "Empty:w:br",
                                       "Empty:w:br",
                                       "CData:<raw>",
                                       "PI:pi data",
                                       "Start:w:t",
                                       "Text:a &amp; b",
                                       "End:w:t",
                                       "End:w:d",
                                       "Eof:"};
  EXPECT_EQ(events_of(xml), expected);
}

TEST(XmlPullReader, MalformedDocumentsEndInAnError) {
  struct Case {
    std::string_view xml;
    std::string error;
  };
  // Byte positions count from 0: in "<a </a>" the stray "<" is at byte 3. In the case with b=">"
  // the only ">" is quoted, so the tag never closes.
  const Case cases[] = {
      {"<a><b></a></b>", "end tag </a> does not match start tag <b>"},
      {"<a>text", "unexpected end of input: element <a> is not closed"},
      {"</a>", "end tag </a> without a start tag"},
      {"<a", "unexpected end of input inside the tag <a>"},
      {"<a b=\">\"", "unexpected end of input inside the tag <a>"},
      {"<a><!-- open", "unexpected end of input inside markup at byte 3"},
      {"<>", "a tag without a name at byte 0"},
      {"<a><!ELEMENT x></a>", "unexpected markup at byte 3"},
      {"<a </a>", "\"<\" inside the tag <a> at byte 3"},
      {"<a></a", "malformed end tag at byte 3"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> events = events_of(c.xml);
    // Only the last event is compared, because valid events may come first: "<a><b></a></b>"
    // yields two start tags before its error.
    EXPECT_EQ(events.back(), "Error:" + c.error) << c.xml;
  }
}

TEST(XmlPullReader, NestingPastTheLimitFails) {
  std::string deep;
  for (int i = 0; i < 4; ++i) deep += "<x>";
  for (int i = 0; i < 4; ++i) deep += "</x>";
  EXPECT_EQ(events_of(deep, 4).back(), "Eof:");
  // The wrapping element makes the fourth <x> the fifth open element, one past the limit.
  EXPECT_EQ(events_of("<y>" + deep + "</y>", 4).back(), "Error:elements nested deeper than 4 levels");

  // The default limit holds against a hostile depth without growing the stack.
  std::string hostile;
  for (size_t i = 0; i < 200'000; ++i) hostile += "<a>";
  // The 513th start tag fails, so the stack stops at 512 names and the remaining tags are not
  // scanned.
  EXPECT_EQ(events_of(hostile).back(), "Error:elements nested deeper than 512 levels");
}

TEST(XmlPullReader, ErrorAndEndRepeat) {
  XmlPullReader bad("</x>");
  EXPECT_EQ(bad.next().kind, XmlEventKind::Error);
  EXPECT_EQ(bad.next().kind, XmlEventKind::Error);
  // A document of white space alone has no text event and no open element, so it ends normally at
  // once.
  XmlPullReader empty("  \n ");
  EXPECT_EQ(empty.next().kind, XmlEventKind::EndOfInput);
  EXPECT_EQ(empty.next().kind, XmlEventKind::EndOfInput);
}

TEST(XmlEntities, PredefinedAndNumericOnly) {
  struct Case {
    std::string_view raw;
    std::optional<std::string> resolved;  // nothing: fails
  };
  // One bad reference fails the whole string, even after good ones. The numeric cases probe the
  // edges: U+D800 is the first surrogate, 0x110000 is one past the last code point, and "&#;" has
  // no digits. U+1F600 needs four UTF-8 bytes, and the space from "&#32;" is kept.
  const Case cases[] = {
      {"plain", "plain"},
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&#65;&#x42;&#X43;", std::nullopt},  // "X" is not a hexadecimal marker
      {"&#65;&#x42;&#x1F600;", "AB\xF0\x9F\x98\x80"},
      {"&#32;x", " x"},
      {"&nbsp;", std::nullopt},
      {"&e;", std::nullopt},  // declared in a document type: never honoured
      {"&#0;", std::nullopt},
      {"&#xD800;", std::nullopt},
      {"&#x110000;", std::nullopt},
      {"&#;", std::nullopt},
      {"a & b", std::nullopt},
      {"AT&T", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = resolve_xml_entities(c.raw);
    if (c.resolved) {
      // ASSERT leaves the test on failure, so the next line never dereferences a missing value;
      // got.error() is read only when there is an error.
      ASSERT_TRUE(got.has_value()) << c.raw << ": " << got.error();
      EXPECT_EQ(*got, *c.resolved);
    } else {
      EXPECT_FALSE(got.has_value()) << c.raw;
    }
  }
  EXPECT_EQ(resolve_xml_entities("&bogus;").error(), "undefined entity &bogus;");
  EXPECT_EQ(resolve_xml_entities("&#xD800;").error(), "invalid character reference &#xD800;");
}

}  // namespace
}  // namespace core::document_extractor
