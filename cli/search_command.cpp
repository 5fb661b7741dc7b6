/*
 * Arguments are turned into a query first, and only a query that was accepted goes on to
 * query_and_print, which takes the wiki source, the search and the printer as callables. A
 * rejected block kind therefore ends the command before prepare is handed on.
 */
#include "cli/search_command.h"

#include <string>
#include <utility>
#include <vector>

#include "cli/output.h"
#include "cli/prepare_wiki.h"
#include "core/records/enums.h"

namespace cli {

CliResult<core::index::query::SearchQuery> search_query_for(const SearchArgs& args) {
  core::index::query::SearchQuery query;
  if (args.kind) {
    auto kind = core::records::block_kind_from_str(*args.kind);
    if (!kind) return cli_fail(CliError::message("unknown block kind: " + *args.kind));
    query.block_kind = *kind;
  }
  query.query = args.query;
  query.page_kind = args.page_kind;
  query.tags = args.tag;
  // A key given without a value leaves property_value unset, which stays distinct from a value
  // given as an empty string.
  if (args.property) {
    query.property_key = args.property->key;
    query.property_value = args.property->value;
  }
  query.limit = args.limit;
  query.include_pages = true;
  query.include_blocks = true;
  return query;
}

CliResult<void> print_search_results(bool json, const core::records::SearchResults& results, std::ostream& out) {
  return print_record(json, results, out, [&] {
    std::vector<std::string> lines;
    lines.reserve(results.pages.size() + results.blocks.size());
    for (const auto& page : results.pages) lines.push_back("page\t" + page.id + "\t" + page.title);
    for (const auto& hit : results.blocks) {
      // The content goes in unescaped, so a block holding "a\nb" spans two output lines; a reader
      // cannot count on one line per hit.
      lines.push_back("block\t" + hit.block.id + "\t" + hit.block.page_id + ":" + std::to_string(hit.src_line) + "\t" +
                      hit.block.content);
    }
    return join_lines(lines);
  });
}

CliResult<void> run_search(const Cli& cli, const SearchArgs& args, std::ostream& out) {
  return run_search_with(cli.json, args, prepare_wiki_at(cli.wiki_root), out);
}

CliResult<void> run_search_with(bool json, const SearchArgs& args, const PrepareWiki& prepare, std::ostream& out) {
  auto query = search_query_for(args);
  if (!query) return cli_fail(std::move(query.error()));
  // The lambda dereferences query, which relies on the check above having passed.
  return query_and_print(
      json, out, prepare, [&](const core::WikiIndex& wiki) { return core::index::query::search_wiki(wiki, *query); },
      print_search_results);
}

}  // namespace cli
