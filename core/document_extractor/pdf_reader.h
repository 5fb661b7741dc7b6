#pragma once
// The PDF reader: the document's text from the PDF text extractor, or, when
// that fails or finds no text, the printable bytes of each page's content
// streams from the PDF object reader.

#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "core/document_extractor/doc_readers_api.h"

namespace core::document_extractor {

// Reads the PDF at `path`: "# Extracted from PDF\n\n{}\n" around the text.
// Fails with "Failed to load PDF: {}" when the object reader is needed and
// cannot load the file, and with "No text content extracted from PDF" when
// the document has no pages.
[[nodiscard]] tl::expected<std::string, std::string> extract_pdf(const std::filesystem::path& path);

// The object reader's part of extract_pdf, over pages already read: a
// "## Page {}" heading per page, followed by the page's printable ASCII
// bytes when there are more than 10 of them.
[[nodiscard]] tl::expected<std::string, std::string> pdf_text_from_pages(const std::vector<PdfPageContent>& pages);

}  // namespace core::document_extractor
