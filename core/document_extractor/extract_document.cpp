/*
 * Picks the format from the file's extension, then tries pandoc, the built-in reader and a plain
 * read in that order and returns the first text it gets. The short overload only sets up the
 * process objects and hands over to the long one, which holds all the control flow. A failed stage
 * leaves a log entry and nothing else, except that the reason why a reader could not run is
 * carried into the final error.
 */
#include "core/document_extractor/extract_document.h"

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/document_extractor/text_file_reader.h"

namespace core::document_extractor {

tl::expected<ExtractedDocument, std::string> extract_document(const std::filesystem::path& source,
                                                              const std::filesystem::path& media_dir) {
  // The same process object starts pandoc and serves the readers, which are constructed from it,
  // so it has to come first.
  SpawnedConverterProcess processes;
  const ChildProcessReaders readers(processes);
  return extract_document(source, media_dir, processes, readers);
}

tl::expected<ExtractedDocument, std::string> extract_document(const std::filesystem::path& source,
                                                              const std::filesystem::path& media_dir,
                                                              ConverterProcess& converter,
                                                              const BuiltInReaders& readers,
                                                              const ExtractionLimits& limits) {
  const std::string extension = path_extension(source);
  const DocumentFormat format = document_format_from_extension(extension);
  // The message keeps the extension's own case, so "data.ZIP" reports ".ZIP", and a name without
  // an extension reports a lone ".".
  if (format == DocumentFormat::Unsupported) return tl::unexpected("Unsupported document format: ." + extension);
  const std::string format_name(document_format_name(format));
  base::log_event(base::LogLevel::Info, "extracting " + source.string() + " as " + format_name);

  // pandoc is started, for the probe and then the conversion, only for a
  // format it takes: never for e-mail, PDF (which it cannot read) or the
  // formats without a reader.
  if (pandoc_input_format(format) && pandoc_available(converter, limits)) {
    auto converted = extract_with_pandoc(converter, source, format, media_dir, limits);
    // Success is the presence of a value, not of text: an empty conversion is returned as the
    // result and the later stages do not run.
    if (converted) {
      log_event(base::LogLevel::Info, "extracted with pandoc");
      return ExtractedDocument{std::move(*converted), ExtractionMethod::Pandoc, format};
    }
    log_event(base::LogLevel::Warning, "pandoc extraction failed: " + converted.error());
  } else {
    // Formats that pandoc does not take also arrive here, without a probe having run.
    log_event(base::LogLevel::Info, "pandoc not available; using the built-in readers");
  }

  // Why the built-in reader could not run at all (its program or module is
  // missing): a fault of the installation, named in the final error.
  std::string unavailable;
  if (has_builtin_reader(format)) {
    auto read = readers.read(format, source, limits);
    if (read) {
      log_event(base::LogLevel::Info, "extracted with the built-in reader");
      return ExtractedDocument{std::move(*read), ExtractionMethod::BuiltIn, format};
    }
    log_event(base::LogLevel::Warning, "built-in extraction failed: " + read.error().message);
    // The message is moved out only after the warning above has used it. A reader that ran and
    // failed leaves this string empty, so its reason appears in the log alone.
    if (read.error().unavailable) unavailable = std::move(read.error().message);
  }

  if (allows_plain_read(format)) {
    auto text = read_utf8_file(source, limits.max_output_bytes);
    if (text) {
      log_event(base::LogLevel::Info, "read as plain text");
      return ExtractedDocument{std::move(*text), ExtractionMethod::PlainCopy, format};
    }
    log_event(base::LogLevel::Error, "reading the file as plain text failed: " + text.error());
  }

  // A file name may hold bytes that are not UTF-8, so the path is converted before it enters the
  // error text.
  std::string message = "All extraction methods failed for: " + base::to_utf8_lossy(source.string());
  if (!unavailable.empty()) message += ": " + unavailable;
  return tl::unexpected(std::move(message));
}

}  // namespace core::document_extractor
