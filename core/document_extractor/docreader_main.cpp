// lumarq-docreader: the program that the extraction runs to read one
// document with its built-in reader in a process of its own, under the
// extraction's limits (builtin_readers.h). It takes the source path, prints
// the Markdown on standard output and exits with 0, or prints the reader's
// error text on standard error and exits with kReaderFailedStatus (or
// kReaderUnavailableStatus with the loader's message when the module of the
// PDF and Word libraries cannot be loaded).

#include <unistd.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "core/base/fd_io.h"
#include "core/document_extractor/builtin_readers.h"
#include "core/document_extractor/document_format.h"

namespace {

using core::document_extractor::kReaderFailedStatus;

int fail(std::string_view message) {
  (void)core::base::write_all(STDERR_FILENO, message);
  return kReaderFailedStatus;
}

}  // namespace

int main(int argc, char** argv) {
  namespace extractor = core::document_extractor;
  if (argc != 2) return fail("usage: lumarq-docreader SOURCE");
  try {
    const std::filesystem::path source(argv[1]);
    const auto format = extractor::document_format_from_extension(extractor::path_extension(source));
    if (auto missing = extractor::reader_module_missing(format)) {
      (void)core::base::write_all(STDERR_FILENO, *missing);
      return extractor::kReaderUnavailableStatus;
    }
    auto read = extractor::run_builtin_reader(format, source);
    if (!read) return fail(read.error());
    return core::base::write_all(STDOUT_FILENO, *read) ? 0 : fail("cannot write the result");
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
