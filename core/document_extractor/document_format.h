#pragma once
// The kinds of document that import recognises, decided by the file-name
// extension alone, and the table of what each kind goes through: the input
// format given to pandoc, whether a built-in reader exists, and whether the
// file may be taken as plain text.
//
// The variant names of DocumentFormat and ExtractionMethod are written into
// the `format::` and `method::` lines of extracted pages: do not rename.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core::document_extractor {

enum class DocumentFormat {
  Pdf,
  Docx,
  Doc,
  Xlsx,
  Xls,
  Pptx,
  Ppt,
  Csv,
  Epub,
  Mhtml,
  Image,
  Txt,
  Markdown,
  Rtf,
  Html,
  Eml,
  Unsupported,
};

// How the text of a document was made.
enum class ExtractionMethod { Pandoc, BuiltIn, PlainCopy };

// The variant name, e.g. "Pdf", "Unsupported".
std::string_view document_format_name(DocumentFormat format);
// "Pandoc", "BuiltIn" or "PlainCopy".
std::string_view extraction_method_name(ExtractionMethod method);

// The format of an extension ("pdf", "PDF", "markdown"); compared after ASCII
// lower-casing; an unknown or empty extension gives Unsupported.
DocumentFormat document_format_from_extension(std::string_view extension);

// The input format pandoc is given for `format` ("docx", "plain", ...), or
// nothing for the formats never converted by it (PDF among them: pandoc
// cannot read it).
std::optional<std::string_view> pandoc_input_format(DocumentFormat format);

// Whether a built-in reader exists for `format` (Pdf, Docx, Txt, Markdown, Eml).
bool has_builtin_reader(DocumentFormat format);

// Whether `format` may be read as plain text when everything else failed
// (Txt, Markdown, Html).
bool allows_plain_read(DocumentFormat format);

// The extension of a path: the text after the last "." of its final
// component, when that component has a "." that is not its first character.
// Empty otherwise, and when the extension is not valid UTF-8. Not lower-cased.
std::string path_extension(const std::filesystem::path& path);

}  // namespace core::document_extractor
