/*
 * Each page error becomes one flushed warning; the returned sink keeps a reference to err, which
 * must outlive it.
 */
#include "cli/sync_warnings.h"

#include <string>

namespace cli {

core::index::PageErrorSink warn_about_page_errors(std::ostream& err) {
  return [&err](const core::index::PageError& error) {
    const std::string line =
        "warning: " + (error.path.empty() ? std::string(".") : error.path) + ": " + error.reason + "\n";
    err.write(line.data(), static_cast<std::streamsize>(line.size()));
    err.flush();
  };
}

}  // namespace cli
