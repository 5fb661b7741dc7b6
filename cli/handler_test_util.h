#pragma once
// Test helper for the command handlers that take the wiki from a callback:
// runs one against a test's own index and records what it printed and how
// often it asked for the wiki.

#include <sstream>
#include <string>

#include "cli/cli_error.h"
#include "core/wiki_index.h"

namespace cli::test_util {

struct HandlerRun {
  CliResult<void> result;
  std::string out;
  int prepared = 0;  // calls of the wiki callback

  // The joined error chain, "" on success.
  std::string error() const { return result ? "" : result.error().joined(); }
};

// Calls `handler(prepare, out)` with a callback that hands out `wiki`.
template <typename Handler>
HandlerRun run_handler(const core::WikiIndex& wiki, Handler&& handler) {
  HandlerRun run;
  std::ostringstream out;
  run.result = handler(
      [&]() -> CliResult<const core::WikiIndex*> {
        ++run.prepared;
        return &wiki;
      },
      out);
  run.out = out.str();
  return run;
}

}  // namespace cli::test_util
