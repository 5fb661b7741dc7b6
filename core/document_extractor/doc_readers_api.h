#pragma once
// The document-reader module: the thin calls into poppler-cpp (PDF text),
// qpdf (PDF objects) and libarchive (ZIP members). These libraries cost every
// process their loading time, so they are not linked into the program: they
// live in the module liblumarq_docreaders.so beside the executable, opened on
// the first PDF or Word document (core/base/dynamic_module.h).
//
// The module catches every exception of the libraries; each function reports
// a failure as a message text and never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace core::document_extractor {

// One page as the PDF object reader gives it.
struct PdfPageContent {
  uint32_t number = 0;  // 1-based, in page order
  // The bytes of the page's content streams in order, decoded where the
  // reader can (else as stored), or the reader's error for this page.
  tl::expected<std::string, std::string> content;
};

// One requested ZIP member: nothing when the archive has no member of that
// name (the scan ended normally); otherwise its bytes or the error that
// stopped reading it.
using ZipMemberRead = std::optional<tl::expected<std::string, std::string>>;

struct ZipMembers {
  std::vector<ZipMemberRead> members;  // one per requested name, in request order
  // When the scan of the archive stopped on an error before every requested
  // member was found, its message (a member not found then was maybe hidden
  // by the damage).
  std::string scan_error;
};

struct DocReadersApi {
  // The plain text of the whole PDF at `path` (pages in order, each as the
  // extractor lays it out). Fails when the file cannot be loaded or is locked
  // by a password.
  tl::expected<std::string, std::string> (*pdf_text)(const std::string& path);

  // Loads the PDF at `path` with the object reader and returns its pages in
  // page order with their decoded content. Fails when the file cannot be
  // opened or parsed.
  tl::expected<std::vector<PdfPageContent>, std::string> (*pdf_page_contents)(const std::string& path);

  // Reads the members named `names` (exact names) from the ZIP archive open
  // on `fd` (the descriptor stays open and owned by the caller). A member
  // whose decompressed bytes pass `max_member_bytes` fails with a message
  // saying so, whatever size it declares. Fails as a whole when `fd` does not
  // hold a ZIP archive.
  tl::expected<ZipMembers, std::string> (*read_zip_members)(int fd, const std::vector<std::string>& names,
                                                            uint64_t max_member_bytes);
};

// The file name of the module and the name of its entry function, which
// returns a `const DocReadersApi*`.
inline constexpr char kDocReadersModule[] = "liblumarq_docreaders.so";
inline constexpr char kDocReadersEntry[] = "lumarq_docreaders_api";

// The module's table, loaded on first use and kept for the process. Fails
// with the loader's message when the module is missing or broken.
[[nodiscard]] tl::expected<const DocReadersApi*, std::string> load_doc_readers();

}  // namespace core::document_extractor
