#include "core/document_extractor/extract_document.h"

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/document_extractor/docx_reader.h"
#include "core/document_extractor/eml_reader.h"
#include "core/document_extractor/pdf_reader.h"
#include "core/document_extractor/text_file_reader.h"

namespace core::document_extractor {
namespace {

tl::expected<std::string, std::string> run_builtin_reader(DocumentFormat format, const std::filesystem::path& source) {
  switch (format) {
    case DocumentFormat::Pdf:
      return extract_pdf(source);
    case DocumentFormat::Docx:
      return extract_docx(source);
    case DocumentFormat::Txt:
    case DocumentFormat::Markdown:
      return extract_text_file(source);
    case DocumentFormat::Eml:
      return extract_eml(source);
    default:
      return tl::unexpected(std::string("no built-in reader"));
  }
}

}  // namespace

tl::expected<ExtractedDocument, std::string> extract_document(const std::filesystem::path& source,
                                                              const std::filesystem::path& media_dir) {
  SpawnedConverterProcess converter;
  return extract_document(source, media_dir, converter);
}

tl::expected<ExtractedDocument, std::string> extract_document(const std::filesystem::path& source,
                                                              const std::filesystem::path& media_dir,
                                                              ConverterProcess& converter,
                                                              const PandocTimeouts& timeouts) {
  const std::string extension = path_extension(source);
  const DocumentFormat format = document_format_from_extension(extension);
  if (format == DocumentFormat::Unsupported) return tl::unexpected("Unsupported document format: ." + extension);
  const std::string format_name(document_format_name(format));
  base::log_event(base::LogLevel::Info, "extracting " + source.string() + " as " + format_name);

  // pandoc is started, for the probe and then the conversion, only for a
  // format it takes: never for e-mail, PDF (which it cannot read) or the
  // formats without a reader.
  if (pandoc_input_format(format) && pandoc_available(converter, timeouts)) {
    auto converted = extract_with_pandoc(converter, source, format, media_dir, timeouts);
    if (converted) {
      log_event(base::LogLevel::Info, "extracted with pandoc");
      return ExtractedDocument{std::move(*converted), ExtractionMethod::Pandoc, format};
    }
    log_event(base::LogLevel::Warning, "pandoc extraction failed: " + converted.error());
  } else {
    log_event(base::LogLevel::Info, "pandoc not available; using the built-in readers");
  }

  if (has_builtin_reader(format)) {
    auto read = run_builtin_reader(format, source);
    if (read) {
      log_event(base::LogLevel::Info, "extracted with the built-in reader");
      return ExtractedDocument{std::move(*read), ExtractionMethod::BuiltIn, format};
    }
    log_event(base::LogLevel::Warning, "built-in extraction failed: " + read.error());
  }

  if (allows_plain_read(format)) {
    auto text = read_utf8_file(source);
    if (text) {
      log_event(base::LogLevel::Info, "read as plain text");
      return ExtractedDocument{std::move(*text), ExtractionMethod::PlainCopy, format};
    }
    log_event(base::LogLevel::Error, "reading the file as plain text failed: " + text.error());
  }

  return tl::unexpected("All extraction methods failed for: " + base::to_utf8_lossy(source.string()));
}

}  // namespace core::document_extractor
