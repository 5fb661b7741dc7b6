#include "core/document_extractor/test_documents.h"

#define POINTERHOLDER_TRANSITION 4

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstring>
#include <stdexcept>

namespace core::document_extractor::test_documents {
namespace {

la_ssize_t append_to_string(archive* /*a*/, void* client, const void* buffer, size_t length) {
  static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

uint32_t read_u32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

void write_u32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint16_t read_u16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Rewrites the uncompressed size of member `name` in its local header, its
// data descriptor and its central directory entry.
void patch_declared_size(std::string& zip, const std::string& name, uint32_t true_size, uint32_t declared) {
  for (size_t at = 0; at + 4 <= zip.size(); ++at) {
    if (zip.compare(at, 4, "PK\x03\x04") == 0 && at + 30 <= zip.size()) {
      uint16_t name_len = read_u16(zip, at + 26);
      if (zip.compare(at + 30, name_len, name) == 0 && name_len == name.size()) write_u32(zip, at + 22, declared);
    } else if (zip.compare(at, 4, "PK\x01\x02") == 0 && at + 46 <= zip.size()) {
      uint16_t name_len = read_u16(zip, at + 28);
      if (zip.compare(at + 46, name_len, name) == 0 && name_len == name.size()) write_u32(zip, at + 24, declared);
    } else if (zip.compare(at, 4, "PK\x07\x08") == 0 && at + 16 <= zip.size() && read_u32(zip, at + 12) == true_size) {
      write_u32(zip, at + 12, declared);
    }
  }
}

std::string deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
               static_cast<uLong>(data.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string zip_archive(const std::vector<ZipEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_zip_set_compression_deflate(a);
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open(a, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a));
  }
  for (const ZipEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, entry);
    archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  for (const ZipEntry& e : entries) {
    if (e.declared_size) patch_declared_size(out, e.name, static_cast<uint32_t>(e.data.size()), *e.declared_size);
  }
  return out;
}

std::string core_xml(std::string_view elements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
         std::string(elements) + "</cp:coreProperties>";
}

std::string document_xml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

std::string paragraph(const std::vector<std::string>& runs) {
  std::string out = "<w:p w:rsidR=\"00A1\">";
  for (const std::string& run : runs) out += "<w:r><w:t xml:space=\"preserve\">" + run + "</w:t></w:r>";
  return out + "</w:p>";
}

std::string docx(std::string_view document, std::optional<std::string_view> core) {
  std::vector<ZipEntry> entries;
  entries.push_back({"[Content_Types].xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>",
                     std::nullopt});
  entries.push_back({"_rels/.rels",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                     "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>",
                     std::nullopt});
  if (core) entries.push_back({"docProps/core.xml", std::string(*core), std::nullopt});
  entries.push_back({"word/document.xml", std::string(document), std::nullopt});
  return zip_archive(entries);
}

std::string pdf_text_content(std::string_view text) {
  std::string out = "BT /F1 12 Tf 14 TL 72 720 Td";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out += " (" + std::string(text.substr(start, end - start)) + ") Tj T*";
    start = end + 1;
  }
  return out + " ET";
}

std::string pdf(const std::vector<std::string>& page_contents, bool compress) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content
  // stream per page.
  std::vector<std::string> objects;
  std::string kids;
  for (size_t i = 0; i < page_contents.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_contents.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < page_contents.size(); ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    std::string data = compress ? deflate(page_contents[i]) : page_contents[i];
    objects.push_back("<< /Length " + std::to_string(data.size()) + (compress ? " /Filter /FlateDecode" : "") +
                      " >>\nstream\n" + data + "\nendstream");
  }
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string encrypt_pdf(const std::string& pdf, const std::string& user_password) {
  QPDF q;
  q.processMemoryFile("test.pdf", pdf.data(), pdf.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setR6EncryptionParameters(user_password.c_str(), (user_password + "-owner").c_str(), true, true, true, true, true,
                              true, qpdf_r3p_full, true);
  w.write();
  std::shared_ptr<Buffer> buffer = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace core::document_extractor::test_documents
