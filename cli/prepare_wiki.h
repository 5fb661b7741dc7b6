#pragma once
// prepare_wiki: makes the wiki ready for a command that touches the index.
// Creates the content folders (an operating-system error is returned as is,
// without context), then opens the process-wide index on first use; an open
// failure is "failed to open wiki index" with the failing step as its cause.
// The returned handle lives until the process ends. The root is the one the
// command line names with --wiki-root (`wiki_root`, as typed), else the
// environment's (core::resolve_wiki_root).

#include <functional>
#include <ostream>
#include <utility>

#include "cli/cli_error.h"
#include "core/wiki_index.h"
#include "core/wiki_root.h"

namespace cli {

[[nodiscard]] CliResult<const core::WikiIndex*> prepare_wiki(const core::RootOverride& wiki_root);

// The second step of prepare_wiki alone, for a caller that has created the
// content folders itself: the process-wide index, "failed to open wiki index"
// over the failing step.
[[nodiscard]] CliResult<const core::WikiIndex*> open_wiki_index(const core::RootOverride& wiki_root);

// Where a command takes its index from: prepare_wiki in the program, an index
// of their own in tests.
using PrepareWiki = std::function<CliResult<const core::WikiIndex*>()>;

// prepare_wiki for `wiki_root`, as a PrepareWiki.
[[nodiscard]] PrepareWiki prepare_wiki_at(core::RootOverride wiki_root);

// Calls `prepare`, runs `query` (a core call on the index) and prints its
// result with `print(json, result, out)`. The first failure is returned
// unchanged, with no added context; nothing is printed after a failure.
template <typename Prepare, typename Query, typename Print>
[[nodiscard]] CliResult<void> query_and_print(bool json, std::ostream& out, Prepare&& prepare, Query&& query,
                                              Print&& print) {
  auto wiki = prepare();
  if (!wiki) return cli_fail(std::move(wiki.error()));
  auto result = lift(query(**wiki));
  if (!result) return cli_fail(std::move(result.error()));
  return print(json, *result, out);
}

}  // namespace cli
