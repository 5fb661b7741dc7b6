/*
 * Makes Word, ZIP and PDF test files as strings in memory. Small documents go through zip_archive,
 * which uses libarchive and can afterwards replace a member's declared size. Documents that expand
 * to a great size are described as a head, a repeated block and a tail; deflate_repeated
 * compresses the block and copies the result, so the expanded bytes are never built, and zip_bomb
 * or zlib_stream puts the container around them. PDFs are laid out by pdf_of_streams, and
 * encrypt_pdf rewrites one with qpdf. XML and PDF text is inserted as given, so callers must
 * escape it.
 */
#include "core/document_extractor/test_documents.h"

// Must stand before the qpdf headers, which read it while they are included.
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

// Returning the full length tells libarchive that every byte was taken; a smaller number would
// make it offer the rest again.
la_ssize_t append_to_string(archive* /*a*/, void* client, const void* buffer, size_t length) {
  static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

// Little-endian, as ZIP stores numbers: the bytes 78 56 34 12 give 0x12345678. The cast to
// unsigned char keeps bytes from 0x80 from being sign-extended, and the caller checks that four
// bytes are there.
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
  // Each offset is tried, compressed data included, so a signature alone is not enough: headers
  // must also carry the member's name. The length checks come first, as compare throws when its
  // start lies past the end.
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

// Raw deflate of the three parts of `data`, with its zlib (Adler-32) and ZIP
// (CRC-32) checksums.
struct Deflated {
  std::string bytes;
  uint32_t adler = 1;
  uint32_t crc = 0;
};

// A full flush ends the output on a byte boundary and clears the compressor's history, so a
// compressed block refers to nothing before it and can be copied any number of times. For a
// mebibyte repeated 1024 times, the compressor sees the block twice instead of 1024 times.
Deflated deflate_repeated(const RepeatedData& data) {
  z_stream z{};
  // Negative window bits give raw deflate without header or trailer, as the ZIP and zlib callers
  // add their own.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  auto run = [&z](const std::string& in, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buffer[1 << 16];
    // A buffer filled to the end may leave output waiting, so the call repeats until room is left
    // over. Z_BUF_ERROR, which an empty input can give, is no failure here.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      // Name lookup finds the deflate above first; zlib's function is reached through its z_stream
      // argument.
      if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  Deflated out;
  out.bytes = run(data.head, Z_FULL_FLUSH);
  const std::string block = run(data.block, Z_FULL_FLUSH);
  // Compressing the block a second time shows that its position makes no difference; with at most
  // one copy there is nothing to compare.
  if (data.repeat > 1 && run(data.block, Z_FULL_FLUSH) != block) throw std::runtime_error("blocks differ");
  for (uint64_t i = 0; i < data.repeat; ++i) out.bytes += block;
  // Z_FINISH marks the last block, so this call is needed even when the tail is empty.
  out.bytes += run(data.tail, Z_FINISH);
  deflateEnd(&z);

  auto bytes_of = [](const std::string& s) { return reinterpret_cast<const Bytef*>(s.data()); };
  // The combine functions derive the checksum of joined data from the two checksums and the second
  // length, so the repeated block is read once for each checksum and not once per copy.
  const uLong block_adler = adler32(1, bytes_of(data.block), static_cast<uInt>(data.block.size()));
  const uLong block_crc = crc32(0, bytes_of(data.block), static_cast<uInt>(data.block.size()));
  uLong adler = adler32(1, bytes_of(data.head), static_cast<uInt>(data.head.size()));
  uLong crc = crc32(0, bytes_of(data.head), static_cast<uInt>(data.head.size()));
  for (uint64_t i = 0; i < data.repeat; ++i) {
    adler = adler32_combine(adler, block_adler, static_cast<z_off_t>(data.block.size()));
    crc = crc32_combine(crc, block_crc, static_cast<z_off_t>(data.block.size()));
  }
  adler = adler32_combine(adler, adler32(1, bytes_of(data.tail), static_cast<uInt>(data.tail.size())),
                          static_cast<z_off_t>(data.tail.size()));
  crc = crc32_combine(crc, crc32(0, bytes_of(data.tail), static_cast<uInt>(data.tail.size())),
                      static_cast<z_off_t>(data.tail.size()));
  out.adler = static_cast<uint32_t>(adler);
  out.crc = static_cast<uint32_t>(crc);
  return out;
}

void put_u16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Adler-32 goes out high byte first, unlike the little-endian numbers of ZIP.
std::string zlib_stream(const RepeatedData& data) {
  Deflated deflated = deflate_repeated(data);
  std::string out = "\x78\xda" + deflated.bytes;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((deflated.adler >> shift) & 0xFF);
  return out;
}

// Writes each member's local header and data to `out` while its directory entry collects in
// `directory`, which has to follow the last member. Declared sizes and CRCs are the true ones.
std::string zip_bomb(const std::vector<std::pair<std::string, RepeatedData>>& members) {
  std::string out;
  std::string directory;
  for (const auto& [name, data] : members) {
    if (data.size() > 0xFFFFFFFFu) throw std::runtime_error("members past 4 GiB need ZIP64");
    const Deflated deflated = deflate_repeated(data);
    // Taken before the local header is appended, since the directory entry must point at its first
    // byte.
    const auto offset = static_cast<uint32_t>(out.size());
    // The fields both headers share, from "version needed" to the name length.
    std::string common;
    put_u16(common, 20);    // version needed
    // No flag for a data descriptor: CRC and sizes are known before the header is written.
    put_u16(common, 0);     // flags
    put_u16(common, 8);     // deflated
    put_u16(common, 0);     // time
    // Month 1 shifted left by 5 plus day 1 gives 0x21; a zero would mean month 0 and day 0.
    put_u16(common, 0x21);  // date: 1980-01-01
    put_u32(common, deflated.crc);
    put_u32(common, static_cast<uint32_t>(deflated.bytes.size()));
    put_u32(common, static_cast<uint32_t>(data.size()));
    put_u16(common, static_cast<uint16_t>(name.size()));
    put_u16(common, 0);  // extra field length
    out += "PK\x03\x04" + common + name + deflated.bytes;
    directory += "PK\x01\x02";
    put_u16(directory, 20);  // version made by
    directory += common;
    put_u16(directory, 0);  // comment length
    put_u16(directory, 0);  // disk
    put_u16(directory, 0);  // internal attributes
    put_u32(directory, 0);  // external attributes
    put_u32(directory, offset);
    directory += name;
  }
  const auto directory_offset = static_cast<uint32_t>(out.size());
  out += directory;
  out += "PK\x05\x06";
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, static_cast<uint16_t>(members.size()));
  put_u16(out, static_cast<uint16_t>(members.size()));
  put_u32(out, static_cast<uint32_t>(directory.size()));
  put_u32(out, directory_offset);
  put_u16(out, 0);
  return out;
}

std::string zip_archive(const std::vector<ZipEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_zip_set_compression_deflate(a);
  // Keeps libarchive from padding the last block with bytes after the archive.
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
  // Closing writes the central directory, so `out` can be patched only from here on.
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

// Nothing before the body may contain "@": document_around in the limits test splits the result at
// the first one.
std::string document_xml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

// Each run gets its own w:r, so a reader has to join them; xml:space="preserve" keeps blanks at
// their ends.
std::string paragraph(const std::vector<std::string>& runs) {
  std::string out = "<w:p w:rsidR=\"00A1\">";
  for (const std::string& run : runs) out += "<w:r><w:t xml:space=\"preserve\">" + run + "</w:t></w:r>";
  return out + "</w:p>";
}

namespace {

constexpr char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
// The target must match the member name used in docx and docx_of, or the main document is not
// found.
constexpr char kPackageRelationships[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";

}  // namespace

// Image i is stored as word/media/image{i}.png under the relationship rId{i}, counted from 1, the
// ids that image_paragraphs refers to. Its count should therefore not exceed the number of images
// given.
std::string docx_of(const RepeatedData& document, const std::vector<RepeatedData>& images) {
  std::vector<std::pair<std::string, RepeatedData>> members = {
      {"[Content_Types].xml", {kContentTypes, "", 0, ""}},
      {"_rels/.rels", {kPackageRelationships, "", 0, ""}},
      {"word/document.xml", document},
  };
  if (!images.empty()) {
    std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t i = 1; i <= images.size(); ++i) {
      rels += "<Relationship Id=\"rId" + std::to_string(i) +
              "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
              "Target=\"media/image" +
              std::to_string(i) + ".png\"/>";
    }
    members.push_back({"word/_rels/document.xml.rels", {rels + "</Relationships>", "", 0, ""}});
    for (size_t i = 1; i <= images.size(); ++i) {
      members.push_back({"word/media/image" + std::to_string(i) + ".png", images[i - 1]});
    }
  }
  return zip_bomb(members);
}

// Namespaces other than w are declared in place, as document_xml declares only that one.
std::string image_paragraphs(size_t count) {
  std::string out;
  for (size_t i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    out +=
        "<w:p><w:r><w:drawing><wp:inline "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
        "<wp:extent cx=\"100\" cy=\"100\"/><wp:docPr id=\"" +
        n +
        "\" name=\"p\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr>"
        "<pic:cNvPr id=\"" +
        n +
        "\" name=\"p\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:embed=\"rId" +
        n +
        "\"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"
        "</w:r></w:p>";
  }
  return out;
}

std::string docx(std::string_view document, std::optional<std::string_view> core) {
  std::vector<ZipEntry> entries;
  entries.push_back({"[Content_Types].xml", kContentTypes, std::nullopt});
  entries.push_back({"_rels/.rels", kPackageRelationships, std::nullopt});
  if (core) entries.push_back({"docProps/core.xml", std::string(*core), std::nullopt});
  entries.push_back({"word/document.xml", std::string(document), std::nullopt});
  return zip_archive(entries);
}

std::string pdf_text_content(std::string_view text) {
  std::string out = "BT /F1 12 Tf 14 TL 72 720 Td";
  size_t start = 0;
  // The comparison includes the end, so empty text or a final line break still gives an empty
  // line: "a\n" becomes "(a) Tj T* () Tj T*".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out += " (" + std::string(text.substr(start, end - start)) + ") Tj T*";
    start = end + 1;
  }
  return out + " ET";
}

namespace {

// A PDF with one page per content stream, each given as its stored bytes
// and whether they are deflated.
std::string pdf_of_streams(const std::vector<std::pair<std::string, bool>>& streams) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content
  // stream per page.
  std::vector<std::string> objects;
  std::string kids;
  // Page i is object 4 + 2i and its content 5 + 2i, so two pages give "4 0 R 6 0 R "; the objects
  // below must be added in this order.
  for (size_t i = 0; i < streams.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(streams.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < streams.size(); ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    const auto& [data, compress] = streams[i];
    // /Length counts the stored bytes, after compression, without the line breaks around them.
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
    // An entry must be exactly 20 bytes, which the zero padding and the blank before the line
    // break provide.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

std::string pdf(const std::vector<std::string>& page_contents, bool compress) {
  std::vector<std::pair<std::string, bool>> streams;
  for (const std::string& content : page_contents)
    streams.emplace_back(compress ? deflate(content) : content, compress);
  return pdf_of_streams(streams);
}

// /FlateDecode expects a zlib stream, so the raw deflate gets its header and checksum.
std::string pdf_with_content(const RepeatedData& content) { return pdf_of_streams({{zlib_stream(content), true}}); }

std::string encrypt_pdf(const std::string& pdf, const std::string& user_password) {
  QPDF q;
  // qpdf reads from this memory without copying it, so `pdf` has to outlive `q`; the name only
  // serves its messages.
  q.processMemoryFile("test.pdf", pdf.data(), pdf.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setR6EncryptionParameters(user_password.c_str(), (user_password + "-owner").c_str(), true, true, true, true, true,
                              true, qpdf_r3p_full, true);
  w.write();
  // Available only after write(); the bytes are copied because the buffer ends with this function.
  std::shared_ptr<Buffer> buffer = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace core::document_extractor::test_documents
