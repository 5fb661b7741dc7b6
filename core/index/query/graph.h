#pragma once
// The graph of the wiki: pages, blocks and other reference targets as nodes,
// references (and, around one node, page-to-block containment) as edges.
// Both operations borrow one pooled connection for the whole call; node
// lookups and review states run on it. Nothing is written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/graph.h"
#include "core/sqlite/sqlite_db.h"
#include "core/wiki_index.h"

namespace core::index::query {

// Caps and defaults of the two graphs.
inline constexpr int64_t kGraphPageLimit = 300;
inline constexpr int64_t kGraphEdgeLimit = 600;
inline constexpr uint32_t kNeighborsDefaultDepth = 2;
inline constexpr uint32_t kNeighborsMaxDepth = 4;
inline constexpr uint32_t kNeighborsDefaultLimit = 120;
inline constexpr uint32_t kNeighborsMinLimit = 10;
inline constexpr uint32_t kNeighborsMaxLimit = 300;

// The pages whose id matches LIKE scope + "%" ("%" when the scope is absent
// or empty; the scope is not escaped, so "_" and "%" in it are wildcards and
// ASCII letters match in any case), at most kGraphPageLimit in id order, as
// page nodes; then the references held by blocks of pages matching the same
// pattern, at most kGraphEdgeLimit ordered by page id, each an edge from the
// holding page to the stored target; then every edge's source and target as
// nodes, in edge order, when not listed yet. Page rows and edge rows that
// cannot be read are skipped. Fails with Pool, or Sql when a statement cannot
// be prepared, bound or stepped or an endpoint's review state cannot be read.
[[nodiscard]] base::WikiResult<records::WikiGraph> build_graph(const WikiIndex& wiki,
                                                               const std::optional<std::string>& scope);

// The breadth-first neighbourhood of `node_id`: the node first, then the
// nodes met through containment (a page id, i.e. one ending in ".md" or
// holding a "/", to its first 80 blocks by position), outgoing references
// (up to 100) and incoming references (target equal to the id or LIKE "%#"
// + id; up to 100). Depth: absent 2, 0 counts as 1, above 4 as 4; only
// nodes nearer than the depth are expanded. Node limit: absent 120, clamped
// to 10..300. Every edge met while expanding is listed, also those whose
// other end did not fit under the limit. Fails with Pool, or Sql as
// build_graph.
[[nodiscard]] base::WikiResult<records::WikiGraph> graph_neighbors(const WikiIndex& wiki, std::string_view node_id,
                                                                   std::optional<uint32_t> depth,
                                                                   std::optional<uint32_t> limit);

// Appends the node for `id` to `nodes` unless a node with that id is there:
// a page node (title, kind or "page", page review state) when a page has the
// id, else a block node (content cut to 42 characters or the id, block kind,
// block review state) when a block has it, else a node labelled with the id
// of kind "tag" or "media" when `hint` is exactly that, else "target".
// Failed page or block lookups count as misses. Fails with Sql when a review
// state cannot be read.
[[nodiscard]] base::WikiResult<void> add_graph_node(sqlite::Connection& conn, std::vector<records::GraphNode>& nodes,
                                                    std::string_view id, std::string_view hint);

}  // namespace core::index::query
