#include "core/document_extractor/pandoc_stage.h"

#include <system_error>
#include <vector>

#include "core/base/log.h"
#include "core/base/os_error.h"
#include "core/base/utf8.h"

namespace core::document_extractor {
namespace {

constexpr char kPandoc[] = "pandoc";

std::string seconds_text(std::chrono::milliseconds ms) {
  auto whole = ms.count() / 1000;
  auto rest = ms.count() % 1000;
  return rest == 0 ? std::to_string(whole) + " s" : std::to_string(ms.count()) + " ms";
}

}  // namespace

bool pandoc_available(ConverterProcess& process, const PandocTimeouts& timeouts) {
  auto outcome = process.run({kPandoc, "--version"}, timeouts.probe);
  return outcome && outcome->succeeded();
}

tl::expected<std::string, std::string> extract_with_pandoc(ConverterProcess& process,
                                                           const std::filesystem::path& source, DocumentFormat format,
                                                           const std::filesystem::path& media_dir,
                                                           const PandocTimeouts& timeouts) {
  std::optional<std::string_view> input = pandoc_input_format(format);
  if (!input) {
    if (format == DocumentFormat::Eml)
      return tl::unexpected(std::string("Pandoc extraction is not used for .eml files"));
    if (format == DocumentFormat::Unsupported) return tl::unexpected(std::string("Unsupported format: Unsupported"));
    return tl::unexpected("Pandoc extraction is not used for " + std::string(document_format_name(format)));
  }
  base::log_event(base::LogLevel::Info,
                  "extracting " + std::string(document_format_name(format)) + " with pandoc from " + source.string());

  std::error_code ec;
  std::filesystem::create_directories(media_dir, ec);
  if (ec) return tl::unexpected("Failed to create media directory: " + base::OsError::from_error_code(ec).message);

  // A relative source beginning with "-" would read as an option.
  std::string source_arg = source.string();
  if (source_arg.starts_with("-")) source_arg = "./" + source_arg;
  std::vector<std::string> argv = {
      kPandoc,    "-f",          std::string(*input), "-t",
      "markdown", "--wrap=none", "--sandbox",         "--extract-media=" + media_dir.string(),
      source_arg};
  auto outcome = process.run(argv, timeouts.conversion);
  if (!outcome) return tl::unexpected("Failed to execute pandoc: " + outcome.error());
  if (outcome->timed_out) {
    return tl::unexpected("Pandoc extraction failed: no result within " + seconds_text(timeouts.conversion));
  }
  if (!outcome->succeeded())
    return tl::unexpected("Pandoc extraction failed: " + base::to_utf8_lossy(outcome->standard_error));
  return base::to_utf8_lossy(outcome->standard_output);
}

}  // namespace core::document_extractor
