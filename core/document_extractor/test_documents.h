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

// Data made of `head`, then `repeat` copies of `block`, then `tail`: what a
// decompression bomb expands to. Deflated in a few milliseconds without ever
// holding the whole (each copy of the block compresses to the same bytes
// after a full flush), so a test can make one that expands to gigabytes.
struct RepeatedData {
  std::string head;
  std::string block;
  uint64_t repeat = 0;
  std::string tail;
  uint64_t size() const { return head.size() + block.size() * repeat + tail.size(); }
};

// The data deflated in the zlib format (a PDF's /FlateDecode stream).
std::string zlib_stream(const RepeatedData& data);

// A ZIP archive with one deflated member per entry, written by hand (the
// data is never held whole).
std::string zip_bomb(const std::vector<std::pair<std::string, RepeatedData>>& members);

// A docx written by zip_bomb: word/document.xml is `document`, and each of
// `images` is the member word/media/image{N}.png (N from 1) with the
// relationship rId{N}, which image_paragraphs(N) in the document refers to.
std::string docx_of(const RepeatedData& document, const std::vector<RepeatedData>& images = {});

// Paragraphs that show the images rId1 to rId{count}.
std::string image_paragraphs(size_t count);

// A PDF with one page whose content stream is `content`, deflated.
std::string pdf_with_content(const RepeatedData& content);

// `pdf` encrypted (AES-256) so that it opens only with `user_password`.
std::string encrypt_pdf(const std::string& pdf, const std::string& user_password);

}  // namespace core::document_extractor::test_documents
