#pragma once
// Where the built-in readers run. A reader works on outside input with
// libraries (PDF, ZIP, XML) that a hostile document can make decompress,
// nest or loop without end, so the program runs each read in a child
// process, the reader program lumarq-docreader beside the executable, under
// the extraction's limits (extraction_limits.h); a read that passes one
// fails, and the import goes on to its next stage. Tests run the readers in
// their own process, or the real child with limits of their own.
//
// The reader program takes one argument, the source path, reads it with the
// reader of the format its extension names, and prints the Markdown on
// standard output (status 0), or the reader's error text on standard error
// (status kReaderFailedStatus), or, when the module of the PDF and Word
// libraries cannot be loaded, the loader's message (status
// kReaderUnavailableStatus).
//
// A reader that cannot run at all (its program or its module missing) is a
// fault of the installation, not of the document: the extraction names it in
// its final error.

#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "core/document_extractor/converter_process.h"
#include "core/document_extractor/document_format.h"
#include "core/document_extractor/extraction_limits.h"

namespace core::document_extractor {

// The reader program's file name, beside the executable.
inline constexpr char kReaderProgram[] = "lumarq-docreader";
// Its exit status when the reader failed (or the arguments were wrong), and
// when the reader's module cannot be loaded.
inline constexpr int kReaderFailedStatus = 1;
inline constexpr int kReaderUnavailableStatus = 3;

// Why a built-in read gave no text.
struct ReaderFailure {
  std::string message;
  bool unavailable = false;  // the reader cannot run here: its program or module is missing
};

// The loader's message when the reader of `format` needs the module of the
// PDF and Word libraries and it cannot be loaded; nothing otherwise.
std::optional<std::string> reader_module_missing(DocumentFormat format);

// Why the PDF and Word readers cannot run beside this executable: the reader
// program is missing or not executable ("the reader program {path} is
// missing"), or the module cannot be loaded (the loader's message, which
// names the module); nothing when both are in place.
std::optional<std::string> builtin_readers_missing();

// The built-in reader of `format` (PDF, Word, text, e-mail) on `source`, in
// this process: the Markdown or the reader's error text ("no built-in
// reader" for another format).
[[nodiscard]] tl::expected<std::string, std::string> run_builtin_reader(DocumentFormat format,
                                                                        const std::filesystem::path& source);

class BuiltInReaders {
 public:
  virtual ~BuiltInReaders() = default;
  // The reader of `format` on `source` under `limits`: the Markdown or why
  // there is none (the message of a document's failure only reaches the
  // log).
  [[nodiscard]] virtual tl::expected<std::string, ReaderFailure> read(DocumentFormat format,
                                                                      const std::filesystem::path& source,
                                                                      const ExtractionLimits& limits) const = 0;
};

// The readers in this process, without limits (tests).
const BuiltInReaders& in_process_readers();

// The readers in a child process: `program` (kReaderProgram beside the
// executable by default) run through `process` under the limits. Fails with
// "the reader program {path} cannot be started: {error}" or the loader's
// message (both unavailable), "{the reader's error}" or "the built-in reader
// {failure}" (stopped at a limit, ended by a signal).
class ChildProcessReaders final : public BuiltInReaders {
 public:
  explicit ChildProcessReaders(ConverterProcess& process, std::filesystem::path program = default_program());

  [[nodiscard]] tl::expected<std::string, ReaderFailure> read(DocumentFormat format,
                                                              const std::filesystem::path& source,
                                                              const ExtractionLimits& limits) const override;

  // kReaderProgram in the folder of the running executable.
  static std::filesystem::path default_program();

  // Whether the sanitizer build is running: its programs reserve terabytes
  // of address space, so the reader program runs there without the address
  // space limit.
  static constexpr bool kAddressSpaceUnlimited =
#if defined(__SANITIZE_ADDRESS__)
      true;
#else
      false;
#endif

 private:
  ConverterProcess& process_;
  std::filesystem::path program_;
};

}  // namespace core::document_extractor
