/*
 * Runs the document readers behind one read() interface, either in this process or in a child
 * program. The in-process path checks that the needed module loads and then picks a reader by
 * format; the child path starts the reader program under limits and sorts its exit status and
 * output into the same result type. On both paths the unavailable flag marks a reader that could
 * not run, as opposed to a document that could not be read.
 */
#include "core/document_extractor/builtin_readers.h"

#include <unistd.h>

#include <utility>

#include "core/base/dynamic_module.h"
#include "core/base/utf8.h"
#include "core/document_extractor/doc_readers_api.h"
#include "core/document_extractor/docx_reader.h"
#include "core/document_extractor/eml_reader.h"
#include "core/document_extractor/pdf_reader.h"
#include "core/document_extractor/text_file_reader.h"

namespace core::document_extractor {
namespace {

class InProcessReaders final : public BuiltInReaders {
 public:
  tl::expected<std::string, ReaderFailure> read(DocumentFormat format, const std::filesystem::path& source,
                                                const ExtractionLimits& /*limits*/) const override {
    // Checked first because run_builtin_reader returns its error as a plain string, which cannot
    // tell a module that fails to load from a bad document.
    if (auto missing = reader_module_missing(format)) return tl::unexpected(ReaderFailure{std::move(*missing), true});
    return run_builtin_reader(format, source).map_error([](std::string&& e) { return ReaderFailure{std::move(e)}; });
  }
};

}  // namespace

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

std::optional<std::string> reader_module_missing(DocumentFormat format) {
  // Other formats return before the loader is touched, so text and e-mail reads do not depend on
  // the module.
  if (format != DocumentFormat::Pdf && format != DocumentFormat::Docx) return std::nullopt;
  auto api = load_doc_readers();
  if (api) return std::nullopt;
  return std::move(api.error());
}

std::optional<std::string> builtin_readers_missing() {
  const std::filesystem::path program = ChildProcessReaders::default_program();
  if (::access(program.c_str(), X_OK) != 0) {
    return "the reader program " + base::to_utf8_lossy(program.string()) + " is missing";
  }
  // Pdf stands for Docx as well, since both formats take the same check.
  return reader_module_missing(DocumentFormat::Pdf);
}

const BuiltInReaders& in_process_readers() {
  static const InProcessReaders readers;
  return readers;
}

// The process runner is held by reference and must outlive this object.
ChildProcessReaders::ChildProcessReaders(ConverterProcess& process, std::filesystem::path program)
    : process_(process), program_(std::move(program)) {}

std::filesystem::path ChildProcessReaders::default_program() {
  return std::filesystem::path(base::executable_folder() + kReaderProgram);
}

tl::expected<std::string, ReaderFailure> ChildProcessReaders::read(DocumentFormat /*format*/,
                                                                   const std::filesystem::path& source,
                                                                   const ExtractionLimits& limits) const {
  RunLimits run;
  run.timeout = limits.conversion_timeout;
  run.address_space_bytes = kAddressSpaceUnlimited ? kNoLimit : limits.address_space_bytes;
  run.file_size_bytes = limits.file_size_bytes;
  run.cpu_seconds = limits.cpu_seconds;
  run.max_output_bytes = limits.max_output_bytes;
  // The program takes its one argument as a path, whatever it begins with.
  auto outcome = process_.run({program_.string(), source.string()}, run);
  if (!outcome) {
    return tl::unexpected(ReaderFailure{
        "the reader program " + base::to_utf8_lossy(program_.string()) + " cannot be started: " + outcome.error(),
        true});
  }
  if (outcome->succeeded()) return base::to_utf8_lossy(outcome->standard_output);
  // The exit status counts only after a normal exit with no limit passed, because the last folder
  // check in SpawnedConverterProcess can record a passed limit for a program that exited by
  // itself. Status 3 then gives an unavailable failure and status 1 a plain one; status 2 falls
  // through to "the built-in reader exit status 2".
  if (outcome->exited && outcome->limit_passed.empty()) {
    if (outcome->exit_status == kReaderFailedStatus) {
      return tl::unexpected(ReaderFailure{base::to_utf8_lossy(outcome->standard_error)});
    }
    if (outcome->exit_status == kReaderUnavailableStatus) {
      return tl::unexpected(ReaderFailure{base::to_utf8_lossy(outcome->standard_error), true});
    }
  }
  return tl::unexpected(ReaderFailure{"the built-in reader " + outcome->failure_text()});
}

}  // namespace core::document_extractor
