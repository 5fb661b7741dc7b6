// The document-reader module (liblumarq_docreaders.so): the only code that
// links poppler-cpp, qpdf and libarchive. Each function is a thin call into
// one library that turns every failure, thrown or returned, into a message.

#define POINTERHOLDER_TRANSITION 4

#include <archive.h>
#include <archive_entry.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/document_extractor/doc_readers_api.h"

namespace core::document_extractor {
namespace {

// poppler reports damaged input on stderr unless told otherwise.
void discard_poppler_message(const std::string& /*message*/, void* /*closure*/) {}

// Copies the text, because what() points into the exception, which is gone after the handler.
std::string exception_text(const std::exception& e) { return e.what(); }

tl::expected<std::string, std::string> pdf_text(const std::string& path) {
  try {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc) return tl::unexpected(std::string("the file cannot be opened or parsed as a PDF"));
    // Asking a password-locked document for its pages crashes poppler.
    if (doc->is_locked()) return tl::unexpected(std::string("the document is locked by a password"));
    std::string text;
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      // A page that cannot be created is left out without an error, and the text of the others is
      // still returned.
      if (!page) continue;
      poppler::byte_array bytes = page->text().to_utf8();
      // The byte array has no terminating zero, so its size must be passed along.
      text.append(bytes.data(), bytes.size());
    }
    return text;
  } catch (const std::exception& e) {
    return tl::unexpected(exception_text(e));
  } catch (...) {
    return tl::unexpected(std::string("unknown PDF text extractor failure"));
  }
}

tl::expected<std::vector<PdfPageContent>, std::string> pdf_page_contents(const std::string& path) {
  try {
    // The page helpers below refer to objects of this document, so it must outlive them.
    QPDF pdf;
    // Without this qpdf prints its warnings about damaged input on standard error.
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    std::vector<PdfPageContent> out;
    out.reserve(pages.size());
    uint32_t number = 0;
    for (QPDFPageObjectHelper& page : pages) {
      PdfPageContent item;
      // Counted before the content is read, so a page that fails still uses up its number and
      // later pages keep theirs.
      item.number = ++number;
      // An inner handler, so that one damaged page costs its own content and not the whole result.
      try {
        std::string bytes;
        Pl_String sink("page content", nullptr, bytes);
        page.pipeContents(&sink);
        // Reached when the whole page went through; if piping throws, the partial bytes are
        // dropped and the error takes their place.
        item.content = std::move(bytes);
      } catch (const std::exception& e) {
        item.content = tl::unexpected(exception_text(e));
      }
      out.push_back(std::move(item));
    }
    return out;
  } catch (const std::exception& e) {
    return tl::unexpected(exception_text(e));
  } catch (...) {
    return tl::unexpected(std::string("unknown PDF object reader failure"));
  }
}

// Lets unique_ptr release the C handle on every return and when an exception passes.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// The text belongs to the handle, which is freed when the caller returns, so it is copied.
// libarchive may have no text to give, hence the null check.
std::string archive_message(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string("unknown archive error");
}

// Reads the current member whole, counting the bytes as they come: a member
// can expand far past the size it declares.
tl::expected<std::string, std::string> read_member(archive* a, const std::string& name, uint64_t max_bytes) {
  std::string data;
  char buffer[64 * 1024];
  while (true) {
    la_ssize_t got = archive_read_data(a, buffer, sizeof buffer);
    if (got == 0) return data;
    // Every negative status fails the member, warnings included, and the bytes read so far are
    // dropped.
    if (got < 0) return tl::unexpected(archive_message(a));
    // Tested before the append, so `data` never grows past the cap. With a cap of 100000 and full
    // buffers, the first 65536 bytes fit and the second read would make 131072, which fails.
    // Exactly 100000 bytes still pass.
    if (data.size() + static_cast<uint64_t>(got) > max_bytes) {
      return tl::unexpected("member " + name + " expands to more than " + std::to_string(max_bytes) + " bytes");
    }
    data.append(buffer, static_cast<size_t>(got));
  }
}

// Makes one pass over the archive in its own order and puts each wanted member into the slot of
// its name. The pass ends when every slot is filled, at the end of the archive or at a damaged
// header; members read before the damage are kept.
tl::expected<ZipMembers, std::string> read_zip_members(int fd, const std::vector<std::string>& names,
                                                       uint64_t max_member_bytes) {
  try {
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return tl::unexpected(std::string("cannot create an archive reader"));
    // No other format is enabled, so a different kind of archive is refused.
    archive_read_support_format_zip(a.get());
    if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) return tl::unexpected(archive_message(a.get()));

    ZipMembers out;
    out.members.resize(names.size());
    size_t missing = names.size();
    while (missing > 0) {
      archive_entry* entry = nullptr;
      int status = archive_read_next_header(a.get(), &entry);
      if (status == ARCHIVE_EOF) break;
      // After a warning the entry is still usable, so the scan goes on.
      if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        out.scan_error = archive_message(a.get());
        break;
      }
      const char* raw_name = archive_entry_pathname_utf8(entry);
      // The UTF-8 form is null when the stored name cannot be converted; the name as stored is
      // tried then.
      if (raw_name == nullptr) raw_name = archive_entry_pathname(entry);
      if (raw_name == nullptr) continue;
      for (size_t i = 0; i < names.size(); ++i) {
        // A filled slot is not overwritten, so when the archive repeats a name, the first member's
        // bytes or error stay.
        if (!out.members[i] && names[i] == raw_name) {
          out.members[i] = read_member(a.get(), names[i], max_member_bytes);
          // A member that failed to read counts as found too: its error is the answer, and the
          // scan goes on for the others.
          --missing;
          break;
        }
      }
    }
    return out;
  } catch (const std::exception& e) {
    return tl::unexpected(exception_text(e));
  } catch (...) {
    return tl::unexpected(std::string("unknown archive reader failure"));
  }
}

}  // namespace
}  // namespace core::document_extractor

// C linkage keeps the symbol name unmangled, so it can be looked up by the text in
// kDocReadersEntry, which must stay equal to it.
extern "C" __attribute__((visibility("default"))) const void* lumarq_docreaders_api() {
  using namespace core::document_extractor;
  // Built once, on the first call. The message handler is set before the table is handed out, so
  // no call through the table can run without it.
  static const DocReadersApi api = [] {
    poppler::set_debug_error_function(discard_poppler_message, nullptr);
    return DocReadersApi{pdf_text, pdf_page_contents, read_zip_members};
  }();
  return &api;
}
