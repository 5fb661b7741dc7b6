/*
 * Tests the page formatter on pages built in memory, and then the whole reader on PDF files that
 * the test_documents helpers make. Which stage answered shows in the result: "## Page" headings
 * come from the object reader's part, so their presence or absence tells the two paths apart.
 */
#include "core/document_extractor/pdf_reader.h"

#include <gtest/gtest.h>

#include "core/document_extractor/document_files_test_util.h"
#include "core/document_extractor/test_documents.h"

namespace core::document_extractor {
namespace {

namespace td = test_documents;

PdfPageContent page(uint32_t number, std::string content) { return {number, std::move(content)}; }
// Stands for a page whose content stream could not be read: the error takes the place of the
// bytes.
PdfPageContent broken_page(uint32_t number) { return {number, tl::unexpected(std::string("bad stream"))}; }

TEST(PdfPages, HeadingsAndPrintableBytes) {
  struct Case {
    const char* what;
    std::vector<PdfPageContent> pages;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"one page with text",
                   {page(1, "BT (Hello) Tj ET")},
                   "# Extracted from PDF\n\n\n## Page 1\n\n\nBT (Hello) Tj ET\n"});
  // The threshold is passed only by more than 10 bytes, so page 1 falls just short and page 2 is
  // the shortest that counts.
  cases.push_back({"ten printable bytes give only the heading; eleven are kept",
                   {page(1, "0123456789"), page(2, "0123456789A")},
                   "# Extracted from PDF\n\n\n## Page 1\n\n\n\n## Page 2\n\n\n0123456789A\n"});
  // Line break, tab and carriage return are below 0x20 and go without a space in their place, so
  // "one\nline" becomes "oneline".
  cases.push_back({"control bytes and bytes from 0x7F are dropped",
                   {page(1, "line one\nline\ttwo\r\x7F\x80\xC3\xA9\xFF end")},
                   "# Extracted from PDF\n\n\n## Page 1\n\n\nline onelinetwo end\n"});
  cases.push_back({"a page whose content cannot be had keeps its heading",
                   {broken_page(1), page(2, "some page text")},
                   "# Extracted from PDF\n\n\n## Page 1\n\n\n\n## Page 2\n\n\nsome page text\n"});
  for (const Case& c : cases) {
    auto got = pdf_text_from_pages(c.pages);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.text) << c.what;
  }
  EXPECT_EQ(pdf_text_from_pages({}).error(), "No text content extracted from PDF");
}

using PdfFile = DocumentFiles;

TEST_F(PdfFile, TextComesFromTheTextExtractor) {
  auto path = file("text.pdf", td::pdf({td::pdf_text_content("Quarterly report"), td::pdf_text_content("Page two")}));
  auto got = extract_pdf(path);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(got->starts_with("# Extracted from PDF\n\nQuarterly report")) << *got;
  EXPECT_NE(got->find("Page two"), std::string::npos) << *got;
  EXPECT_EQ(got->find("## Page"), std::string::npos) << *got;
}

TEST_F(PdfFile, WithoutTextTheObjectReaderGivesDecodedContentPerPage) {
  // Drawing operators only: the text extractor finds nothing.
  std::string drawing = "0 0 m\n100 100 l\nS";
  // Stored and deflated streams must give the same text, which shows that the filter is undone
  // before the bytes are picked.
  for (bool compress : {false, true}) {
    auto path = file("drawing.pdf", td::pdf({drawing, "0 0 m S"}, compress));
    auto got = extract_pdf(path);
    ASSERT_TRUE(got.has_value()) << got.error();
    // Page 1 keeps 15 bytes once its line breaks are gone; page 2 has only 7 and gives its heading
    // alone.
    EXPECT_EQ(*got, "# Extracted from PDF\n\n\n## Page 1\n\n\n0 0 m100 100 lS\n\n## Page 2\n\n\n") << compress;
  }
}

TEST_F(PdfFile, BrokenAndLockedFilesFailCleanly) {
  std::string text_pdf = td::pdf({td::pdf_text_content("Secret text")});
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"locked by a password", td::encrypt_pdf(text_pdf, "pw")},
      {"truncated", text_pdf.substr(0, 40)},
      {"not a PDF", "plain text pretending to be a PDF"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    auto got = extract_pdf(file("bad.pdf", c.bytes));
    ASSERT_FALSE(got.has_value()) << c.what << ": " << *got;
    // Either message will do, as a damaged file may be refused or may load without pages.
    EXPECT_TRUE(got.error().starts_with("Failed to load PDF: ") || got.error() == "No text content extracted from PDF")
        << c.what << ": " << got.error();
  }
  auto missing = extract_pdf(dir_ / "missing.pdf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Failed to load PDF: ")) << missing.error();
}

// The page tree is well formed but lists no pages, so the file loads and the empty list gives the
// error.
TEST_F(PdfFile, APdfWithoutPagesHasNoText) {
  auto got = extract_pdf(file("empty.pdf", td::pdf({})));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "No text content extracted from PDF");
}

}  // namespace
}  // namespace core::document_extractor
