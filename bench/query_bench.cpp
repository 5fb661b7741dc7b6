// lumarq_query_bench: times the read queries of the index in one process.
//
//   lumarq_query_bench <wiki-dir> [<runs> [<label-part>]]
//
// Opens the index of the wiki at <wiki-dir> (a folder written by
// lumarq_bench_gen), syncs it first when it holds no page, then runs each
// query once untimed (to warm the caches and check it succeeds) and <runs>
// times timed (default 9), and prints a Markdown table with the median and
// the fastest run in milliseconds and the size of each result. With
// <label-part>, only the queries whose label contains it run. Process start
// and the index open are not part of the figures; bench/run.sh times whole
// commands.
//
// The queries follow the generator's vocabulary: "attention" is a common
// word, "ml" the most common tag and concepts/Attention.md the most linked
// page. Before it indexes the wiki, the driver adds pages/attention-again.md,
// a second page titled "Attention", so that the health report's ambiguous
// links step has the links to that title to list (the generated titles are
// all different).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/open_index.h"
#include "core/index/query/anchor_scan.h"
#include "core/index/query/backlinks.h"
#include "core/index/query/graph.h"
#include "core/index/query/health.h"
#include "core/index/query/lookups.h"
#include "core/index/query/outline.h"
#include "core/index/query/review.h"
#include "core/index/query/search.h"
#include "core/index/query/stats.h"
#include "core/index/reindex.h"
#include "core/wiki_index.h"

namespace {

using Clock = std::chrono::steady_clock;
using core::WikiIndex;
namespace idx = core::index::query;

// One timed query: returns the size of its result, or a negative number
// after printing the error.
struct Query {
  std::string label;
  std::function<long(const WikiIndex&)> run;
};

template <typename T>
long size_or_report(const core::base::WikiResult<T>& result, const std::function<long(const T&)>& size) {
  if (!result) {
    fmt::print(stderr, "error: {}\n", result.error().message());
    return -1;
  }
  return size(*result);
}

long hits(const core::base::WikiResult<core::records::SearchResults>& found) {
  return size_or_report<core::records::SearchResults>(
      found, [](const auto& r) { return static_cast<long>(r.pages.size() + r.blocks.size()); });
}

template <typename T>
long list_size(const core::base::WikiResult<std::vector<T>>& list) {
  return size_or_report<std::vector<T>>(list, [](const auto& l) { return static_cast<long>(l.size()); });
}

long graph_size(const core::base::WikiResult<core::records::WikiGraph>& graph) {
  return size_or_report<core::records::WikiGraph>(
      graph, [](const auto& g) { return static_cast<long>(g.nodes.size() + g.edges.size()); });
}

// The id of some block on the most linked page, for the block queries.
std::string first_block_of(const WikiIndex& wiki, const std::string& page_id) {
  auto outline = idx::page_outline(wiki, page_id);
  if (!outline || outline->children.empty()) return "b-none";
  return outline->children.front().block.id;
}

std::vector<Query> queries(const WikiIndex& wiki) {
  const std::string page = "concepts/Attention.md";
  const std::string block = first_block_of(wiki, page);
  using idx::SearchQuery;
  return {
      {"search `attention`", [](const WikiIndex& w) { return hits(idx::search_wiki(w, {.query = "attention"})); }},
      {"search `attention` --kind concept",
       [](const WikiIndex& w) { return hits(idx::search_wiki(w, {.query = "attention", .page_kind = "concept"})); }},
      {"search `attention` --tag ml",
       [](const WikiIndex& w) { return hits(idx::search_wiki(w, {.query = "attention", .tags = {"ml"}})); }},
      {"search `attention` --limit 300",
       [](const WikiIndex& w) { return hits(idx::search_wiki(w, {.query = "attention", .limit = 300})); }},
      {"search (no text)", [](const WikiIndex& w) { return hits(idx::search_wiki(w, {})); }},
      {"search (no text) --tag ml", [](const WikiIndex& w) { return hits(idx::search_wiki(w, {.tags = {"ml"}})); }},
      {"search (no text) --block-kind heading",
       [](const WikiIndex& w) { return hits(idx::search_wiki(w, {.block_kind = core::records::BlockKind::Heading})); }},
      {"search (no text) --property status",
       [](const WikiIndex& w) { return hits(idx::search_wiki(w, {.property_key = "status"})); }},
      {"backlinks `Attention`", [](const WikiIndex& w) { return list_size(idx::list_backlinks(w, "Attention")); }},
      {"backlinks (block id)", [block](const WikiIndex& w) { return list_size(idx::list_backlinks(w, block)); }},
      {"health",
       [](const WikiIndex& w) {
         return size_or_report<core::records::WikiHealthReport>(idx::health_report(w), [](const auto& r) {
           return static_cast<long>(r.dead_refs.size() + r.orphans.size() + r.duplicate_anchors.size() +
                                    r.ambiguous_links.size() + r.unanchored_pages.size() + r.flagged_blocks.size() +
                                    r.rejected_blocks.size());
         });
       }},
      {"health: dead references", [](const WikiIndex& w) { return list_size(idx::find_dead_refs(w)); }},
      {"health: orphans", [](const WikiIndex& w) { return list_size(idx::find_orphans(w, idx::kHealthOrphanLimit)); }},
      {"health: duplicate anchors (file scan)",
       [](const WikiIndex& w) { return list_size(idx::find_duplicate_anchors(w)); }},
      {"health: ambiguous links", [](const WikiIndex& w) { return list_size(idx::find_ambiguous_links(w)); }},
      {"health: unanchored pages", [](const WikiIndex& w) { return list_size(idx::find_unanchored_pages(w)); }},
      {"graph", [](const WikiIndex& w) { return graph_size(idx::build_graph(w, std::nullopt)); }},
      {"graph `concepts/`", [](const WikiIndex& w) { return graph_size(idx::build_graph(w, "concepts/")); }},
      {"graph --neighbors (page)",
       [page](const WikiIndex& w) { return graph_size(idx::graph_neighbors(w, page, 2, 120)); }},
      {"graph --neighbors (page) --depth 4 --limit 300",
       [page](const WikiIndex& w) { return graph_size(idx::graph_neighbors(w, page, 4, 300)); }},
      {"graph --neighbors (block)",
       [block](const WikiIndex& w) { return graph_size(idx::graph_neighbors(w, block, 2, 120)); }},
      {"review", [](const WikiIndex& w) { return list_size(idx::review_queue(w, std::nullopt)); }},
      {"review --status unreviewed", [](const WikiIndex& w) { return list_size(idx::review_queue(w, "unreviewed")); }},
      {"review --status flagged", [](const WikiIndex& w) { return list_size(idx::review_queue(w, "flagged")); }},
      {"stats",
       [](const WikiIndex& w) {
         return size_or_report<core::records::WikiStats>(idx::wiki_stats(w),
                                                         [](const auto& s) { return static_cast<long>(s.pages); });
       }},
      {"pages list", [](const WikiIndex& w) { return list_size(idx::list_pages(w)); }},
      {"pages outline",
       [page](const WikiIndex& w) {
         return size_or_report<core::records::BlockTreeNode>(
             idx::page_outline(w, page), [](const auto& r) { return static_cast<long>(r.children.size()); });
       }},
  };
}

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

int run(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    fmt::print(stderr, "usage: {} <wiki-dir> [<runs> [<label-part>]]\n", argc > 0 ? argv[0] : "lumarq_query_bench");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 9;
  const std::string only = argc == 4 ? argv[3] : "";
  auto wiki = core::index::open_index(root);
  if (!wiki) {
    fmt::print(stderr, "error: {}\n", wiki.error().message());
    return 1;
  }
  auto stats = idx::wiki_stats(**wiki);
  if (stats && stats->pages == 0) {
    if (std::FILE* extra = std::fopen((root / "pages" / "attention-again.md").c_str(), "wb")) {
      std::fputs("---\ntitle: Attention\n---\nA second page with the title of the most linked one.\n", extra);
      std::fclose(extra);
    }
    const auto start = Clock::now();
    auto report = core::index::sync_index(**wiki);
    if (!report) {
      fmt::print(stderr, "error: {}\n", report.error().message());
      return 1;
    }
    fmt::print(stderr, "indexed {} pages in {:.0f} ms\n", report->scanned, elapsed_ms(start));
    stats = idx::wiki_stats(**wiki);
  }
  if (stats) {
    fmt::print("{} pages, {} blocks, {} references\n\n", stats->pages, stats->blocks, stats->refs);
  }
  fmt::print("| query | median | fastest | result size |\n|---|---|---|---|\n");
  int failures = 0;
  for (const Query& query : queries(**wiki)) {
    if (query.label.find(only) == std::string::npos) continue;
    const long size = query.run(**wiki);
    if (size < 0) {
      fmt::print("| {} | failed | | |\n", query.label);
      ++failures;
      continue;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      query.run(**wiki);
      times.push_back(elapsed_ms(start));
    }
    std::sort(times.begin(), times.end());
    fmt::print("| {} | {:.1f} ms | {:.1f} ms | {} |\n", query.label, times[times.size() / 2], times.front(), size);
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
