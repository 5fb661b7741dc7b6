/*
 * Runs pandoc through the ConverterProcess given by the caller, first as a probe and then for a
 * conversion, and turns its outcome into Markdown or an error text. Both runs take the same kernel
 * limits and differ in their time-out; the conversion also has its media folder watched. The two
 * functions share no state, so a conversion does not check that the probe succeeded.
 */
#include "core/document_extractor/pandoc_stage.h"

#include <system_error>
#include <vector>

#include "core/base/log.h"
#include "core/base/os_error.h"
#include "core/base/utf8.h"

namespace core::document_extractor {
namespace {

constexpr char kPandoc[] = "pandoc";

// Whole seconds read as "300 s"; 1500 ms stays "1500 ms", since dividing would lose the half
// second.
std::string seconds_text(std::chrono::milliseconds ms) {
  auto whole = ms.count() / 1000;
  auto rest = ms.count() % 1000;
  return rest == 0 ? std::to_string(whole) + " s" : std::to_string(ms.count()) + " ms";
}

// The kernel limits and the output cap of a run of pandoc.
RunLimits pandoc_run_limits(const ExtractionLimits& limits, std::chrono::milliseconds timeout) {
  RunLimits run;
  run.timeout = timeout;
  run.address_space_bytes = limits.address_space_bytes;
  run.file_size_bytes = limits.file_size_bytes;
  run.cpu_seconds = limits.cpu_seconds;
  run.max_output_bytes = limits.max_output_bytes;
  return run;
}

}  // namespace

bool pandoc_available(ConverterProcess& process, const ExtractionLimits& limits) {
  auto outcome = process.run({kPandoc, "--version"}, pandoc_run_limits(limits, limits.probe_timeout));
  return outcome && outcome->succeeded();
}

tl::expected<std::string, std::string> extract_with_pandoc(ConverterProcess& process,
                                                           const std::filesystem::path& source, DocumentFormat format,
                                                           const std::filesystem::path& media_dir,
                                                           const ExtractionLimits& limits) {
  // Formats without a pandoc name leave here, before a folder is made or a process started.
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
  // True only when this call made the folder; one that was there already gives false with no
  // error, and so is kept by discard_media.
  const bool created = std::filesystem::create_directories(media_dir, ec);
  if (ec) return tl::unexpected("Failed to create media directory: " + base::OsError::from_error_code(ec).message);
  // What a failed conversion wrote is no part of any page: the folder goes
  // (unless it was there before).
  auto discard_media = [&] {
    if (created) std::filesystem::remove_all(media_dir, ec);
  };

  // A relative source beginning with "-" would read as an option.
  std::string source_arg = source.string();
  if (source_arg.starts_with("-")) source_arg = "./" + source_arg;
  std::vector<std::string> argv = {
      kPandoc,    "-f",          std::string(*input), "-t",
      "markdown", "--wrap=none", "--sandbox",         "--extract-media=" + media_dir.string(),
      source_arg};
  RunLimits run = pandoc_run_limits(limits, limits.conversion_timeout);
  // Set for the conversion alone, as the probe is given no media folder.
  run.watched_folder = media_dir;
  run.max_folder_bytes = limits.max_media_bytes;
  run.max_folder_entries = limits.max_media_entries;
  auto outcome = process.run(argv, run);
  if (!outcome) {
    discard_media();
    return tl::unexpected("Failed to execute pandoc: " + outcome.error());
  }
  if (outcome->succeeded()) return base::to_utf8_lossy(outcome->standard_output);
  discard_media();
  // The program ended by itself, so its own error output tells the reason.
  if (outcome->exited && !outcome->timed_out && outcome->limit_passed.empty()) {
    return tl::unexpected("Pandoc extraction failed: " + base::to_utf8_lossy(outcome->standard_error));
  }
  // A limit that was passed comes before the time-out: when both are set, this branch is skipped
  // and failure_text() gives the reason, as it does for a run ended by a signal.
  if (outcome->timed_out && outcome->limit_passed.empty()) {
    return tl::unexpected("Pandoc extraction failed: no result within " + seconds_text(limits.conversion_timeout));
  }
  return tl::unexpected("Pandoc extraction failed: " + outcome->failure_text());
}

}  // namespace core::document_extractor
