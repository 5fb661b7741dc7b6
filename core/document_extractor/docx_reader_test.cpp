/*
 * Tests the Word reader at two levels: the paragraph rules on XML strings alone, and the whole
 * path from a file on disk to the finished page. Documents are built in memory by the helpers in
 * `td`, then written through the fixture where a file is needed. Expected texts are compared in
 * full on success; most failures are compared by the start of the message, which names the step.
 */
#include "core/document_extractor/docx_reader.h"

#include <gtest/gtest.h>

#include "core/document_extractor/document_files_test_util.h"
#include "core/document_extractor/test_documents.h"

namespace core::document_extractor {
namespace {

namespace td = test_documents;

// Each body is wrapped into a full document before parsing. The nested row shows the least obvious
// rule: "outer before" is flushed when the inner paragraph starts, "inner" when it ends, and
// "outer after" is lost because the inner end tag has already switched collection off. Collection
// resumes with "next".
TEST(DocxBody, ParagraphRules) {
  struct Case {
    // Says which rule the row stands for and is printed when it fails, as the XML itself would be
    // hard to recognise.
    const char* what;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {"runs are trimmed and joined without the space between them", td::paragraph({"Hello ", " world"}), "Helloworld"},
      {"paragraphs are separated by one empty line", td::paragraph({"One"}) + td::paragraph({"Two"}), "One\n\nTwo"},
      {"paragraphs without text give nothing",
       td::paragraph({"A"}) + "<w:p/>" + td::paragraph({"  "}) + "<w:p></w:p>" + td::paragraph({"B"}), "A\n\nB"},
      {"text outside any paragraph is ignored", "<w:t>loose</w:t>" + td::paragraph({"in"}) + "<w:t>after</w:t>", "in"},
      {"entities and character references resolve", td::paragraph({"a &amp; b &#x263A; &lt;c&gt;"}),
       "a & b \xE2\x98\xBA <c>"},
      {"a run with an undefined entity is skipped", td::paragraph({"keep", "drop &nbsp; this", "also"}), "keepalso"},
      {"a nested paragraph splits the outer one and ends its collection",
       "<w:p><w:r><w:t>outer before</w:t></w:r><w:r><w:txbx><w:p><w:r><w:t>inner</w:t></w:r></w:p></w:txbx>"
       "<w:t>outer after</w:t></w:r></w:p>" +
           td::paragraph({"next"}),
       "outer before\n\ninner\n\nnext"},
      {"an empty-element paragraph flushes the text before it",
       "<w:p><w:r><w:t>first</w:t></w:r><w:p/><w:r><w:t>second</w:t></w:r></w:p>", "first\n\nsecond"},
      {"no paragraphs give an empty body", "<w:sectPr/>", ""},
      {"CDATA and comments are ignored", "<w:p><!-- c --><w:t><![CDATA[x]]>y</w:t></w:p>", "y"},
      {"prefixes are compared as written", "<p><t>plain p</t></p><x:p><t>other prefix</t></x:p>", ""},
  };
  for (const Case& c : cases) {
    auto got = docx_body_text(td::document_xml(c.body));
    // An ASSERT, because the next line dereferences the result; it ends the test at the first row
    // that fails to parse.
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
    EXPECT_EQ(*got, c.text) << c.what;
  }
}

// The paragraph is still open when the body closes. The text after the prefix comes from the XML
// reader, so rewording it there breaks this test.
TEST(DocxBody, MalformedXmlIsAParsingError) {
  auto got = docx_body_text("<w:document><w:body><w:p></w:body></w:document>");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "XML parsing error: end tag </w:body> does not match start tag <w:p>");
}

using DocxFile = DocumentFiles;

// The properties list the author before the title, yet the page has the title first: the order is
// fixed by the reader, not by the XML. "Second " and "part." join to "Secondpart." as in the
// paragraph rules above.
TEST_F(DocxFile, TitleAuthorAndParagraphs) {
  std::string body = td::paragraph({"First paragraph."}) + td::paragraph({"Second ", "part."});
  auto path = file("doc.docx", td::docx(td::document_xml(body),
                                        td::core_xml("<dc:creator>Ada</dc:creator><dc:title>Notes</dc:title>")));
  auto got = extract_docx(path);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got,
            "# Extracted from Word Document\n\n**Title:** Notes\n\n**Author:** Ada\n\n"
            "First paragraph.\n\nSecondpart.\n");
}

// Separates a missing property from an empty one: no title element gives no line, an empty element
// gives "**Title:** " with nothing after it. Spaces and entities inside the value are kept, and
// properties that are not UTF-8 are ignored although they contain a title element.
TEST_F(DocxFile, DocumentPropertiesAreOptionalAndTakenAsWritten) {
  struct Case {
    std::optional<std::string> core;
    std::string head;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {td::core_xml("<dc:title></dc:title>"), "**Title:** \n\n"},
      {td::core_xml("<dc:title> R&amp;D </dc:title>"), "**Title:**  R&amp;D \n\n"},
      {td::core_xml("<dc:creator>Bo</dc:creator>"), "**Author:** Bo\n\n"},
      {std::string("\xFF\xFE not UTF-8 <dc:title>x</dc:title>"), ""},
  };
  for (const Case& c : cases) {
    auto path = file("p.docx", td::docx(td::document_xml(td::paragraph({"Body"})), c.core));
    auto got = extract_docx(path);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, "# Extracted from Word Document\n\n" + c.head + "Body\n");
  }
  // With no body text the page is the heading, its blank line and the final line break, hence
  // three line breaks at the end.
  auto empty_body = file("e.docx", td::docx(td::document_xml("")));
  EXPECT_EQ(extract_docx(empty_body).value(), "# Extracted from Word Document\n\n\n");
}

// Each row breaks a later step than the ones before it could reach, or the same step in another
// way, so the start of the message tells where reading stopped.
TEST_F(DocxFile, FailuresNameTheirStep) {
  // The longer text gives the archive some length, as it is cut in half below to make the
  // truncated row.
  std::string good = td::docx(td::document_xml(td::paragraph({"Some text to make the archive longer"})),
                              td::core_xml("<dc:title>T</dc:title>"));
  struct Case {
    const char* what;
    std::string bytes;
    std::string error_start;
  };
  // The truncated row expects no more than "Failed to ", leaving open which step notices the
  // damage. The row without a document member has properties alone, so the archive itself is
  // readable and just the lookup fails.
  const Case cases[] = {
      {"not a ZIP archive", "just text, not an archive", "Failed to read DOCX archive: "},
      {"an empty file", "", "Failed to read DOCX archive: "},
      {"no document member", td::zip_archive({{"docProps/core.xml", td::core_xml(""), std::nullopt}}),
       "Failed to find word/document.xml: the archive has no such member"},
      {"truncated archive", good.substr(0, good.size() / 2), "Failed to "},
      {"document not UTF-8", td::docx("<w:document>\xC3</w:document>"), "Failed to read document.xml: not valid UTF-8"},
      {"malformed document", td::docx("<w:document><w:p></w:document>"), "XML parsing error: "},
  };
  for (const Case& c : cases) {
    auto got = extract_docx(file("bad.docx", c.bytes));
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_TRUE(got.error().starts_with(c.error_start)) << c.what << ": " << got.error();
  }
  // A file that does not exist fails at the open, before the archive module is loaded, and the
  // system's message and error number are passed on.
  auto missing = extract_docx(dir_ / "missing.docx");
  EXPECT_EQ(missing.error(), "Failed to open DOCX file: No such file or directory (os error 2)");
}

TEST_F(DocxFile, MemberExpandingPastTheCapFails) {
  // Declares 1,000 bytes but inflates to 2 MiB: the bytes are counted as they
  // come, not taken from the header.
  std::string bomb(2u << 20, '<');
  // The third field is the size the archive declares for the member; an empty one, as used further
  // down, leaves it to the helper.
  auto path = file("bomb.docx", td::zip_archive({{"word/document.xml", bomb, 1000u}}));
  // The cap is 1u << 20, that is 1048576 bytes, half of the 2097152 the member expands to. The
  // content is a run of "<" and not valid XML, so getting the cap message rather than a parsing
  // error shows that the read stops before parsing.
  auto got = extract_docx(path, 1u << 20);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Failed to read document.xml: member word/document.xml expands to more than 1048576 bytes");

  // Within the cap the same reader reads it.
  std::string fine = td::document_xml(td::paragraph({std::string(1000, 'a')}));
  // The same cap with a small document, so the failure above cannot come from the cap argument as
  // such.
  auto ok = extract_docx(file("ok.docx", td::zip_archive({{"word/document.xml", fine, std::nullopt}})), 1u << 20);
  ASSERT_TRUE(ok.has_value()) << ok.error();
}

}  // namespace
}  // namespace core::document_extractor
