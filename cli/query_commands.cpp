/*
 * Pairs each index query with its printer through query_and_print, which runs the lambda only once
 * the wiki is ready and prints only if the query succeeds. The lambdas that capture arguments by
 * reference rely on being called before query_and_print returns. The json flag goes to the printer
 * alone, so both output forms come from the same query.
 */
#include "cli/query_commands.h"

#include "cli/prepare_wiki.h"
#include "cli/result_printers.h"
#include "core/index/query/backlinks.h"
#include "core/index/query/graph.h"
#include "core/index/query/health.h"
#include "core/index/query/review.h"
#include "core/index/query/stats.h"

namespace cli {

CliResult<void> run_stats(bool json, const PrepareWiki& prepare, std::ostream& out) {
  return query_and_print(
      json, out, prepare, [](const core::WikiIndex& wiki) { return core::index::query::wiki_stats(wiki); },
      print_stats);
}

CliResult<void> run_backlinks(bool json, const TargetArgs& args, const PrepareWiki& prepare, std::ostream& out) {
  return query_and_print(
      json, out, prepare,
      [&](const core::WikiIndex& wiki) { return core::index::query::list_backlinks(wiki, args.target); },
      print_backlinks);
}

CliResult<void> run_graph(bool json, const GraphArgs& args, const PrepareWiki& prepare, std::ostream& out) {
  return query_and_print(
      json, out, prepare,
      [&](const core::WikiIndex& wiki) {
        // The presence of a neighbour argument alone picks the branch. Both returns must have one
        // type, because the lambda's return type is deduced from them.
        if (args.neighbors) return core::index::query::graph_neighbors(wiki, *args.neighbors, args.depth, args.limit);
        return core::index::query::build_graph(wiki, args.scope);
      },
      print_graph);
}

CliResult<void> run_review(bool json, const ReviewArgs& args, const PrepareWiki& prepare, std::ostream& out) {
  return query_and_print(
      json, out, prepare,
      [&](const core::WikiIndex& wiki) { return core::index::query::review_queue(wiki, args.status); },
      print_review_queue);
}

CliResult<void> run_health(bool json, const PrepareWiki& prepare, std::ostream& out) {
  return query_and_print(
      json, out, prepare, [](const core::WikiIndex& wiki) { return core::index::query::health_report(wiki); },
      print_health_report);
}

}  // namespace cli
