#pragma once
// The search command: turns the parsed search arguments into a SearchQuery,
// runs the search over the index and prints the pages and block hits.

#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"
#include "cli/prepare_wiki.h"
#include "core/index/query/search.h"
#include "core/records/search_results.h"
#include "core/wiki_index.h"

namespace cli {

// Runs the search against the wiki that prepare_wiki makes ready and prints
// the results to `out`. Fails with "unknown block kind: {}" for a --kind that
// is not exactly a block kind name (before any folder is created or the index
// opened); folder, index and search failures (an FTS5 syntax error in the
// query is a sqlite error) are returned unchanged.
[[nodiscard]] CliResult<void> run_search(const Cli& cli, const SearchArgs& args, std::ostream& out);

// The same with the wiki taken from `prepare` (called at most once, after the
// block kind was accepted); tests pass an index of their own.
[[nodiscard]] CliResult<void> run_search_with(bool json, const SearchArgs& args, const PrepareWiki& prepare,
                                              std::ostream& out);

// The query the arguments ask for: the query text as given (even empty), the
// tags in order, the property key and optional value, the page kind
// unchecked, the block kind, the limit; pages and blocks both wanted.
// Fails with "unknown block kind: {}" as run_search does.
[[nodiscard]] CliResult<core::index::query::SearchQuery> search_query_for(const SearchArgs& args);

// JSON: the SearchResults record. Text: "page\t{id}\t{title}" per page, then
// "block\t{id}\t{page id}:{source line}\t{content}" per block hit, joined by
// line feeds and ended by one (no results: one empty line).
[[nodiscard]] CliResult<void> print_search_results(bool json, const core::records::SearchResults& results,
                                                   std::ostream& out);

}  // namespace cli
