/*
 * Gets a PDF's text in two stages. The text extractor's result is used when it holds more than
 * white space; after a failure or a blank result the file is read again for its page contents,
 * which pdf_text_from_pages filters down to printable bytes under page headings.
 */
#include "core/document_extractor/pdf_reader.h"

#include "core/base/log.h"
#include "core/base/utf8.h"

namespace core::document_extractor {
namespace {

// Pages whose content keeps at most this many printable bytes give only
// their heading.
constexpr size_t kMinPagePrintable = 10;

std::string wrap(std::string_view text) { return "# Extracted from PDF\n\n" + std::string(text) + "\n"; }

}  // namespace

tl::expected<std::string, std::string> pdf_text_from_pages(const std::vector<PdfPageContent>& pages) {
  if (pages.empty()) return tl::unexpected(std::string("No text content extracted from PDF"));
  std::string joined;
  bool first = true;
  auto append_piece = [&](std::string_view piece) {
    if (!first) joined += '\n';
    joined += piece;
    first = false;
  };
  for (const PdfPageContent& page : pages) {
    append_piece("\n## Page " + std::to_string(page.number) + "\n\n");
    if (!page.content) continue;
    std::string printable;
    for (char c : *page.content) {
      // Works whether char is signed or not: a byte from 0x80 is either negative or above 0x7E.
      // Line breaks go too, so "m\n100" becomes "m100".
      if (c >= 0x20 && c <= 0x7E) printable += c;
    }
    if (printable.size() > kMinPagePrintable) append_piece(printable);
  }
  return wrap(joined);
}

tl::expected<std::string, std::string> extract_pdf(const std::filesystem::path& path) {
  base::log_event(base::LogLevel::Info, "reading PDF " + path.string());
  auto api = load_doc_readers();
  if (!api) return tl::unexpected("Failed to load PDF: " + api.error());

  auto text = (*api)->pdf_text(path.string());
  if (text) {
    std::string valid = base::to_utf8_lossy(*text);
    if (!base::trim_unicode_whitespace(valid).empty()) return wrap(valid);
  } else {
    log_event(base::LogLevel::Warning, "PDF text extraction failed, trying the object reader: " + text.error());
  }

  auto pages = (*api)->pdf_page_contents(path.string());
  // An error of the text extractor only reaches the log; the caller gets this one.
  if (!pages) return tl::unexpected("Failed to load PDF: " + pages.error());
  return pdf_text_from_pages(*pages);
}

}  // namespace core::document_extractor
