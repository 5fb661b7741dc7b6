#pragma once
// Document extraction: the Markdown text of an outside document, made by the
// first stage that succeeds of
//   1. the converter pandoc, when it is installed (never for e-mail files),
//   2. the format's built-in reader (PDF, Word, text files, e-mail),
//   3. a plain read of the file as UTF-8 text (text, Markdown, HTML).
// Each failed stage is logged (core/log.h) and leads to the next one. The
// probe for pandoc runs on every call; nothing is kept between calls.
//
// The converter and the built-in readers run in child processes under the
// extraction's limits (extraction_limits.h); the plain read takes at most the
// output cap of them. So no document can make an extraction use more than
// those bounds: a stage that passes one fails like any other.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "core/document_extractor/builtin_readers.h"
#include "core/document_extractor/converter_process.h"
#include "core/document_extractor/document_format.h"
#include "core/document_extractor/extraction_limits.h"
#include "core/document_extractor/pandoc_stage.h"

namespace core::document_extractor {

struct ExtractedDocument {
  std::string content;  // the Markdown text
  ExtractionMethod method = ExtractionMethod::PlainCopy;
  DocumentFormat format = DocumentFormat::Unsupported;

  bool operator==(const ExtractedDocument&) const = default;
};

// Extracts `source`; pandoc writes the document's images under `media_dir`
// (created only when pandoc runs). Fails with "Unsupported document format:
// .{}" (the extension as found) before running anything, or with "All
// extraction methods failed for: {}" (the source path) when no stage
// succeeded, followed by ": " and the reason when the built-in reader could
// not run at all (its program or its module missing). pandoc and the reader
// program run as child processes under the default limits.
[[nodiscard]] tl::expected<ExtractedDocument, std::string> extract_document(const std::filesystem::path& source,
                                                                            const std::filesystem::path& media_dir);

// The same with the converter process, the place of the built-in readers
// and the limits given (tests).
[[nodiscard]] tl::expected<ExtractedDocument, std::string> extract_document(
    const std::filesystem::path& source, const std::filesystem::path& media_dir, ConverterProcess& converter,
    const BuiltInReaders& readers = in_process_readers(), const ExtractionLimits& limits = {});

}  // namespace core::document_extractor
