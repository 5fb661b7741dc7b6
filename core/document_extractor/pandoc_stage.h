#pragma once
// The converter stage: the probe for pandoc and one conversion to Markdown.
// pandoc runs sandboxed (--sandbox): it reads only the document itself, so a
// document cannot make it copy local files into the wiki or fetch URLs;
// images inside the document are still written into the media folder. Both
// runs are bounded by the extraction's limits (extraction_limits.h): the
// kernel limits, the output read, and the media folder.

#include <chrono>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "core/document_extractor/converter_process.h"
#include "core/document_extractor/document_format.h"
#include "core/document_extractor/extraction_limits.h"

namespace core::document_extractor {

// Whether "pandoc --version" starts and exits with status 0 within the probe
// time-out.
bool pandoc_available(ConverterProcess& process, const ExtractionLimits& limits = {});

// Converts the document at `source` of format `format` to Markdown with
// pandoc, writing its images under `media_dir` (created first). Fails, with a
// text that only reaches the log, when the format is never given to pandoc,
// the media folder cannot be created, pandoc cannot be started, exits with
// another status than 0, or is stopped: at the conversion time-out or a
// limit ("Pandoc extraction failed: stopped: {limit}"), or by a signal (a
// kernel limit). The media folder of a failed conversion is removed with
// what it holds, unless it existed before: nothing of it stays in the wiki.
[[nodiscard]] tl::expected<std::string, std::string> extract_with_pandoc(ConverterProcess& process,
                                                                         const std::filesystem::path& source,
                                                                         DocumentFormat format,
                                                                         const std::filesystem::path& media_dir,
                                                                         const ExtractionLimits& limits = {});

}  // namespace core::document_extractor
