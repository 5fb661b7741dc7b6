/*
 * Checks the extension lookup, the per-format table and the path splitting, each by a list of
 * inputs with the results expected. The three tests share no state and open no files, since the
 * paths are only taken apart as text. Variant names are compared with literal strings, so renaming
 * a variant's text fails here before it reaches written pages.
 */
#include "core/document_extractor/document_format.h"

#include <gtest/gtest.h>

namespace core::document_extractor {
namespace {

// The mixed-case rows need the lower-casing, and the "mdx" row shows that the whole extension has
// to match, since a prefix test would take it for "md". In "p df" the inner space is not dropped,
// so it stays unknown.
TEST(DocumentFormat, ExtensionTable) {
  struct Case {
    std::string_view extension;
    DocumentFormat format;
  };
  const Case cases[] = {
      {"pdf", DocumentFormat::Pdf},         {"PDF", DocumentFormat::Pdf},
      {"docx", DocumentFormat::Docx},       {"doc", DocumentFormat::Doc},
      {"xlsx", DocumentFormat::Xlsx},       {"xls", DocumentFormat::Xls},
      {"pptx", DocumentFormat::Pptx},       {"ppt", DocumentFormat::Ppt},
      {"csv", DocumentFormat::Csv},         {"epub", DocumentFormat::Epub},
      {"mhtml", DocumentFormat::Mhtml},     {"jpg", DocumentFormat::Image},
      {"JPEG", DocumentFormat::Image},      {"png", DocumentFormat::Image},
      {"gif", DocumentFormat::Image},       {"bmp", DocumentFormat::Image},
      {"tif", DocumentFormat::Image},       {"tiff", DocumentFormat::Image},
      {"webp", DocumentFormat::Image},      {"txt", DocumentFormat::Txt},
      {"md", DocumentFormat::Markdown},     {"Markdown", DocumentFormat::Markdown},
      {"rtf", DocumentFormat::Rtf},         {"htm", DocumentFormat::Html},
      {"html", DocumentFormat::Html},       {"eml", DocumentFormat::Eml},
      {"", DocumentFormat::Unsupported},    {"gz", DocumentFormat::Unsupported},
      {"mdx", DocumentFormat::Unsupported}, {"p df", DocumentFormat::Unsupported},
  };
  // The extension is streamed into the message because the two enum values alone would not tell
  // which row failed; the loop goes on after a failure.
  for (const Case& c : cases) EXPECT_EQ(document_format_from_extension(c.extension), c.format) << c.extension;
}

// Holds one row for each enumerator, "Unsupported" included. Nothing makes the compiler ask for a
// row when an enumerator is added, so it has to be added here by hand.
TEST(DocumentFormat, NamesAndStagesPerFormat) {
  struct Case {
    DocumentFormat format;
    std::string_view name;
    // Empty means that pandoc is not used for the format. The comparison below is between two
    // optionals, so an empty one does not equal an empty string.
    std::optional<std::string_view> pandoc;
    bool builtin;
    bool plain;
  };
  const Case cases[] = {
      {DocumentFormat::Pdf, "Pdf", std::nullopt, true, false},
      {DocumentFormat::Docx, "Docx", "docx", true, false},
      {DocumentFormat::Doc, "Doc", "doc", false, false},
      {DocumentFormat::Xlsx, "Xlsx", std::nullopt, false, false},
      {DocumentFormat::Xls, "Xls", std::nullopt, false, false},
      {DocumentFormat::Pptx, "Pptx", std::nullopt, false, false},
      {DocumentFormat::Ppt, "Ppt", std::nullopt, false, false},
      {DocumentFormat::Csv, "Csv", std::nullopt, false, false},
      {DocumentFormat::Epub, "Epub", std::nullopt, false, false},
      {DocumentFormat::Mhtml, "Mhtml", std::nullopt, false, false},
      {DocumentFormat::Image, "Image", std::nullopt, false, false},
      {DocumentFormat::Txt, "Txt", "plain", true, true},
      {DocumentFormat::Markdown, "Markdown", "markdown", true, true},
      {DocumentFormat::Rtf, "Rtf", "rtf", false, false},
      {DocumentFormat::Html, "Html", "html", false, true},
      {DocumentFormat::Eml, "Eml", std::nullopt, true, false},
      {DocumentFormat::Unsupported, "Unsupported", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(document_format_name(c.format), c.name);
    EXPECT_EQ(pandoc_input_format(c.format), c.pandoc) << c.name;
    EXPECT_EQ(has_builtin_reader(c.format), c.builtin) << c.name;
    EXPECT_EQ(allows_plain_read(c.format), c.plain) << c.name;
  }
  EXPECT_EQ(extraction_method_name(ExtractionMethod::Pandoc), "Pandoc");
  EXPECT_EQ(extraction_method_name(ExtractionMethod::BuiltIn), "BuiltIn");
  EXPECT_EQ(extraction_method_name(ExtractionMethod::PlainCopy), "PlainCopy");
}

// The dot must lie in the last component and not be its first character: ".eml" has its dot at
// index 0 and gives nothing, while "..eml" has its last dot at index 1 and gives "eml". In
// "/a.dir/notes" the dot belongs to a directory, and "dir/" ends in an empty component.
TEST(DocumentFormat, PathExtension) {
  struct Case {
    std::string path;
    std::string extension;
  };
  const Case cases[] = {
      {"/in/report.PDF", "PDF"}, {"archive.tar.gz", "gz"}, {"notes", ""},    {".eml", ""},
      {"/a.dir/notes", ""},      {"trailing.", ""},        {"..eml", "eml"}, {"/x/y/mail.eml", "eml"},
      {"bad.\xFF\xFE", ""},      {"caf\xC3\xA9.md", "md"}, {"dir/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace core::document_extractor
