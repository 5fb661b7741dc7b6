#include "cli/query_commands.h"

#include "cli/prepare_wiki.h"
#include "cli/result_printers.h"
#include "core/index/backlinks.h"
#include "core/index/graph.h"
#include "core/index/health.h"
#include "core/index/review.h"
#include "core/index/stats.h"

namespace cli {

CliResult<void> run_stats(bool json, std::ostream& out) {
  return query_and_print(
      json, out, prepare_wiki, [](const core::WikiIndex& wiki) { return core::index::wiki_stats(wiki); }, print_stats);
}

CliResult<void> run_backlinks(bool json, const TargetArgs& args, std::ostream& out) {
  return query_and_print(
      json, out, prepare_wiki,
      [&](const core::WikiIndex& wiki) { return core::index::list_backlinks(wiki, args.target); }, print_backlinks);
}

CliResult<void> run_graph(bool json, const GraphArgs& args, std::ostream& out) {
  return query_and_print(
      json, out, prepare_wiki,
      [&](const core::WikiIndex& wiki) {
        if (args.neighbors) return core::index::graph_neighbors(wiki, *args.neighbors, args.depth, args.limit);
        return core::index::build_graph(wiki, args.scope);
      },
      print_graph);
}

CliResult<void> run_review(bool json, const ReviewArgs& args, std::ostream& out) {
  return query_and_print(
      json, out, prepare_wiki,
      [&](const core::WikiIndex& wiki) { return core::index::review_queue(wiki, args.status); }, print_review_queue);
}

CliResult<void> run_health(bool json, std::ostream& out) {
  return query_and_print(
      json, out, prepare_wiki, [](const core::WikiIndex& wiki) { return core::index::health_report(wiki); },
      print_health_report);
}

}  // namespace cli
