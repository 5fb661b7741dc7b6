#pragma once
// prepare_wiki: makes the wiki ready for a command that touches the index.
// Creates the content folders (an operating-system error is returned as is,
// without context), then opens the process-wide index on first use; an open
// failure is "failed to open wiki index" with the failing step as its cause.
// The returned handle lives until the process ends.

#include "cli/cli_error.h"
#include "core/wiki_index.h"

namespace cli {

[[nodiscard]] CliResult<const core::WikiIndex*> prepare_wiki();

}  // namespace cli
