/*
 * Tells a document's format from its file name and answers what can be done with that format, all
 * from one constant table. A caller takes the extension with path_extension, turns it into a
 * format with document_format_from_extension and then asks the other functions about it. The first
 * lookup searches the rows by extension; the later ones use the format's value as the row index.
 */
#include "core/document_extractor/document_format.h"

#include <array>

#include "core/base/ascii.h"
#include "core/base/utf8.h"
#include "core/document_extractor/text_lines.h"

namespace core::document_extractor {
namespace {

struct FormatRow {
  DocumentFormat format;
  std::string_view name;
  // Image fills all eight slots, so a ninth extension needs a larger array.
  std::array<std::string_view, 8> extensions;  // lower case; unused slots empty
  // Empty: never given to pandoc. pandoc writes PDF but cannot read it: a
  // PDF goes straight to the built-in reader.
  std::string_view pandoc_input;
  bool builtin_reader;
  // Independent of the built-in reader: Html has this without a reader, Pdf has a reader without
  // this.
  bool plain_read;
};

// One row per format, in declaration order.
constexpr std::array<FormatRow, 17> kFormats = {{
    {DocumentFormat::Pdf, "Pdf", {"pdf"}, "", true, false},
    {DocumentFormat::Docx, "Docx", {"docx"}, "docx", true, false},
    {DocumentFormat::Doc, "Doc", {"doc"}, "doc", false, false},
    {DocumentFormat::Xlsx, "Xlsx", {"xlsx"}, "", false, false},
    {DocumentFormat::Xls, "Xls", {"xls"}, "", false, false},
    {DocumentFormat::Pptx, "Pptx", {"pptx"}, "", false, false},
    {DocumentFormat::Ppt, "Ppt", {"ppt"}, "", false, false},
    {DocumentFormat::Csv, "Csv", {"csv"}, "", false, false},
    {DocumentFormat::Epub, "Epub", {"epub"}, "", false, false},
    {DocumentFormat::Mhtml, "Mhtml", {"mhtml"}, "", false, false},
    {DocumentFormat::Image, "Image", {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp"}, "", false, false},
    {DocumentFormat::Txt, "Txt", {"txt"}, "plain", true, true},
    {DocumentFormat::Markdown, "Markdown", {"md", "markdown"}, "markdown", true, true},
    {DocumentFormat::Rtf, "Rtf", {"rtf"}, "rtf", false, false},
    {DocumentFormat::Html, "Html", {"htm", "html"}, "html", false, true},
    {DocumentFormat::Eml, "Eml", {"eml"}, "", true, false},
    {DocumentFormat::Unsupported, "Unsupported", {}, "", false, false},
}};

// The index is not checked, so the rows must stand in the order of the enum's values. A new format
// needs its row at the same place and a larger array size.
const FormatRow& row_of(DocumentFormat format) { return kFormats[static_cast<size_t>(format)]; }

}  // namespace

std::string_view document_format_name(DocumentFormat format) { return row_of(format).name; }

std::string_view extraction_method_name(ExtractionMethod method) {
  switch (method) {
    case ExtractionMethod::Pandoc:
      return "Pandoc";
    case ExtractionMethod::BuiltIn:
      return "BuiltIn";
    case ExtractionMethod::PlainCopy:
      return "PlainCopy";
  }
  // Reached just for a value outside the three cases.
  return "PlainCopy";
}

DocumentFormat document_format_from_extension(std::string_view extension) {
  if (extension.empty()) return DocumentFormat::Unsupported;
  // Folds ASCII letters alone, which is enough for the table: "PDF" becomes "pdf".
  std::string lower = base::ascii_lower(extension);
  for (const FormatRow& row : kFormats) {
    for (std::string_view ext : row.extensions) {
      // Unused slots are empty and must not count as a match.
      if (!ext.empty() && ext == lower) return row.format;
    }
  }
  return DocumentFormat::Unsupported;
}

std::optional<std::string_view> pandoc_input_format(DocumentFormat format) {
  std::string_view input = row_of(format).pandoc_input;
  if (input.empty()) return std::nullopt;
  return input;
}

bool has_builtin_reader(DocumentFormat format) { return row_of(format).builtin_reader; }

bool allows_plain_read(DocumentFormat format) { return row_of(format).plain_read; }

// Gives the text after the last dot of the last path component, without the dot and in its own
// case: "a/b.tar.GZ" gives "GZ".
std::string path_extension(const std::filesystem::path& path) {
  const std::string& native = path.native();
  size_t slash = native.find_last_of('/');
  // Cut to the file name first, so that the dot in "docs.v2/readme" is not taken for the start of
  // an extension.
  std::string_view name =
      slash == std::string::npos ? std::string_view(native) : std::string_view(native).substr(slash + 1);
  size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, so ".pdf" has no extension. A dot at the end, as in "a.",
  // also gives an empty text.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view extension = name.substr(dot + 1);
  // An extension that is not valid UTF-8 counts as none, which the format lookup then maps to
  // Unsupported.
  if (!base::is_valid_utf8(extension)) return {};
  return std::string(extension);
}

}  // namespace core::document_extractor
