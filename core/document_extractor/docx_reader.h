#pragma once
// The Word reader: the text of a docx document (a ZIP archive of XML parts)
// as Markdown: a heading, the title and author from the document properties,
// and the paragraphs of the body.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace core::document_extractor {

// The most bytes one ZIP member may decompress to, whatever it declares.
inline constexpr uint64_t kMaxZipMemberBytes = 256ull * 1024 * 1024;

// Reads the docx at `path`. Fails with:
//   "Failed to open DOCX file: {}"          the file cannot be opened
//   "Failed to read DOCX archive: {}"       not a ZIP archive (or the archive module is missing)
//   "Failed to find word/document.xml: {}"  no such member
//   "Failed to read document.xml: {}"       the member cannot be read, passes
//                                           `max_member_bytes`, or is not UTF-8
//   "XML parsing error: {}"                 malformed body XML
// A missing or unreadable docProps/core.xml only leaves out title and author.
[[nodiscard]] tl::expected<std::string, std::string> extract_docx(const std::filesystem::path& path,
                                                                  uint64_t max_member_bytes = kMaxZipMemberBytes);

// The body of word/document.xml: the texts of its w:p paragraphs joined by an
// empty line. Fails with "XML parsing error: {}".
[[nodiscard]] tl::expected<std::string, std::string> docx_body_text(std::string_view document_xml);

}  // namespace core::document_extractor
