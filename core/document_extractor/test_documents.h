#pragma once
// Test helper: small documents made on the spot for the readers' tests:
// ZIP archives and Word documents (written with libarchive) and PDFs
// (written byte by byte, encrypted with qpdf).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::document_extractor::test_documents {

struct ZipEntry {
  std::string name;
  std::string data;
  // When set, the local and central headers claim this uncompressed size
  // instead of the true one (a member that expands past what it declares).
  std::optional<uint32_t> declared_size;
};

// A ZIP archive with the members deflated, in order.
std::string zip_archive(const std::vector<ZipEntry>& entries);

// docProps/core.xml with the given inner elements, e.g. "<dc:title>T</dc:title>".
std::string core_xml(std::string_view elements);

// word/document.xml: a w:document whose w:body holds `body` as written.
std::string document_xml(std::string_view body);

// A paragraph with one run per text: <w:p><w:r><w:t>..</w:t></w:r>...</w:p>.
std::string paragraph(const std::vector<std::string>& runs);

// A docx archive: word/document.xml and, when given, docProps/core.xml.
std::string docx(std::string_view document, std::optional<std::string_view> core = std::nullopt);

// A PDF with one page per content stream, each page with the font /F1
// (Helvetica); `compress` stores the streams deflated.
std::string pdf(const std::vector<std::string>& page_contents, bool compress = false);

// A content stream that shows `text` (ASCII) as one line per "\n"-separated
// part.
std::string pdf_text_content(std::string_view text);

// `pdf` encrypted (AES-256) so that it opens only with `user_password`.
std::string encrypt_pdf(const std::string& pdf, const std::string& user_password);

}  // namespace core::document_extractor::test_documents
