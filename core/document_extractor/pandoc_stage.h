#pragma once
// The converter stage: the probe for pandoc and one conversion to Markdown.
// pandoc runs sandboxed (--sandbox): it reads only the document itself, so a
// document cannot make it copy local files into the wiki or fetch URLs;
// images inside the document are still written into the media folder.

#include <chrono>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "core/document_extractor/converter_process.h"
#include "core/document_extractor/document_format.h"

namespace core::document_extractor {

inline constexpr std::chrono::milliseconds kPandocProbeTimeout{10'000};
inline constexpr std::chrono::milliseconds kPandocConversionTimeout{300'000};

struct PandocTimeouts {
  std::chrono::milliseconds probe = kPandocProbeTimeout;
  std::chrono::milliseconds conversion = kPandocConversionTimeout;
};

// Whether "pandoc --version" starts and exits with status 0 within the probe
// time-out.
bool pandoc_available(ConverterProcess& process, const PandocTimeouts& timeouts = {});

// Converts the document at `source` of format `format` to Markdown with
// pandoc, writing its images under `media_dir` (created first). Fails, with a
// text that only reaches the log, when the format is never given to pandoc,
// the media folder cannot be created, pandoc cannot be started, exits with
// another status than 0, or passes the conversion time-out (its process
// group is then killed).
[[nodiscard]] tl::expected<std::string, std::string> extract_with_pandoc(ConverterProcess& process,
                                                                         const std::filesystem::path& source,
                                                                         DocumentFormat format,
                                                                         const std::filesystem::path& media_dir,
                                                                         const PandocTimeouts& timeouts = {});

}  // namespace core::document_extractor
