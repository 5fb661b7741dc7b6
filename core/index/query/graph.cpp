#include "core/index/query/graph.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "core/index/query/review.h"
#include "core/index/query/target_suffixes.h"
#include "core/sqlite/query_rows.h"
#include "core/sqlite/statement_cache.h"

namespace core::index::query {
namespace {

using base::WikiResult;
using records::GraphEdge;
using records::GraphNode;
using records::WikiGraph;

constexpr std::string_view kPageNodeSql = "SELECT title, COALESCE(kind, 'page') FROM pages WHERE id = ?";
constexpr std::string_view kBlockNodeSql = "SELECT content, kind FROM blocks WHERE id = ?";
// The name SQLite gives the page kind column of kPageNodeSql and kScopePagesSql.
constexpr std::string_view kPageKindColumn = "COALESCE(kind, 'page')";

constexpr std::string_view kScopePagesSql =
    "SELECT id, title, COALESCE(kind, 'page') FROM pages WHERE id LIKE ? ORDER BY id LIMIT 300";
// The blocks come first (CROSS JOIN keeps that order whatever the planner's
// statistics say), so that the scan follows idx_blocks_page in page order and
// stops after 600 rows instead of sorting every reference.
constexpr std::string_view kScopeEdgesSql =
    "SELECT b.page_id, r.target, r.kind, r.raw_text, b.id, b.page_id, b.src_line\n"
    "             FROM blocks b\n"
    "             CROSS JOIN refs r ON b.id = r.src_block\n"
    "             WHERE b.page_id LIKE ?\n"
    "             ORDER BY b.page_id\n"
    "             LIMIT 600";

constexpr std::string_view kContainedBlocksSql =
    "SELECT b.id FROM blocks b WHERE b.page_id = ? ORDER BY b.position LIMIT 80";
constexpr std::string_view kOutgoingSql =
    "SELECT r.target, r.kind, r.raw_text, b.page_id, b.src_line\n"
    "         FROM refs r\n"
    "         JOIN blocks b ON b.id = r.src_block\n"
    "         WHERE r.src_block = ?\n"
    "         ORDER BY r.kind\n"
    "         LIMIT 100";
constexpr std::string_view kIncomingSql =
    "SELECT r.src_block, r.kind, r.raw_text, b.page_id, b.src_line\n"
    "         FROM refs r\n"
    "         JOIN blocks b ON b.id = r.src_block\n"
    "         WHERE r.target = ? OR r.target LIKE ?\n"
    "         ORDER BY r.kind\n"
    "         LIMIT 100";
// The incoming statement split in two for ids that LIKE takes literally: the
// equal targets through idx_refs_target, the "#" suffixes from a
// TargetSuffixIndex, then each row by its row id.
constexpr std::string_view kEqualTargetRowsSql = "SELECT rowid FROM refs WHERE target = ?";
constexpr std::string_view kIncomingRowSql =
    "SELECT r.src_block, r.kind, r.raw_text, b.page_id, b.src_line\n"
    "         FROM refs r\n"
    "         JOIN blocks b ON b.id = r.src_block\n"
    "         WHERE r.rowid = ?";
constexpr size_t kReferenceEdgeLimit = 100;

constexpr std::string_view kContainsKind = "contains";
constexpr std::string_view kTagKind = "tag";
constexpr std::string_view kMediaKind = "media";
constexpr std::string_view kTargetKind = "target";
constexpr size_t kBlockLabelChars = 42;

// The first `limit` Unicode scalar values of UTF-8 text.
std::string utf8_prefix(std::string_view text, size_t limit) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars++ == limit) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

GraphNode reviewed_node(std::string id, std::string label, std::string kind, std::string verification) {
  const bool risk = review_risk(verification);
  return GraphNode{std::move(id), std::move(label), std::move(kind), std::move(verification), risk};
}

// Binds `id` and reads the two named text columns of the first row; none for
// no row or any failure.
std::optional<std::pair<std::string, std::string>> lookup_pair(sqlite::StatementCache& statements, std::string_view sql,
                                                               std::string_view id, std::string_view first,
                                                               std::string_view second) {
  auto stmt = statements.get(sql);
  if (!stmt || !(*stmt)->bind(1, id)) return std::nullopt;
  auto has_row = (*stmt)->step();
  if (!has_row || !*has_row) return std::nullopt;
  auto a = (*stmt)->text(first);
  auto b = (*stmt)->text(second);
  if (!a || !b) return std::nullopt;
  return std::pair{std::move(*a), std::move(*b)};
}

// The node add_graph_node makes for an id (see graph.h).
WikiResult<GraphNode> make_graph_node(sqlite::StatementCache& statements, std::string_view id, std::string_view hint) {
  if (auto page = lookup_pair(statements, kPageNodeSql, id, "title", kPageKindColumn)) {
    auto verification = page_verification(statements, id);
    if (!verification) return base::fail(std::move(verification.error()));
    return reviewed_node(std::string(id), std::move(page->first), std::move(page->second), std::move(*verification));
  }
  if (auto block = lookup_pair(statements, kBlockNodeSql, id, "content", "kind")) {
    auto verification = block_verification(statements, id);
    if (!verification) return base::fail(std::move(verification.error()));
    std::string label = block->first.empty() ? std::string(id) : utf8_prefix(block->first, kBlockLabelChars);
    return reviewed_node(std::string(id), std::move(label), std::move(block->second), std::move(*verification));
  }
  std::string_view kind = hint == kTagKind ? kTagKind : hint == kMediaKind ? kMediaKind : kTargetKind;
  return GraphNode{std::string(id), std::string(id), std::string(kind), std::nullopt, false};
}

// The node list of one call, with a hash set for the duplicate check.
class NodeList {
 public:
  explicit NodeList(sqlite::StatementCache& statements) : statements_(statements) {}

  size_t size() const { return nodes_.size(); }

  // Appends without a duplicate check.
  void append(GraphNode node) {
    ids_.insert(node.id);
    nodes_.push_back(std::move(node));
  }

  // add_graph_node on this list.
  WikiResult<void> add(std::string_view id, std::string_view hint) {
    if (ids_.contains(std::string(id))) return {};
    auto node = make_graph_node(statements_, id, hint);
    if (!node) return base::fail(std::move(node.error()));
    append(std::move(*node));
    return {};
  }

  std::vector<GraphNode> take() { return std::move(nodes_); }

 private:
  sqlite::StatementCache& statements_;
  std::vector<GraphNode> nodes_;
  std::unordered_set<std::string> ids_;
};

// A page row of kScopePagesSql as its node; none when a column or the review
// state cannot be read.
std::optional<GraphNode> scope_page_node(sqlite::StatementCache& statements, const sqlite::Statement& row) {
  auto id = row.text("id");
  if (!id) return std::nullopt;
  auto verification = page_verification(statements, *id);
  if (!verification) return std::nullopt;
  auto title = row.text("title");
  auto kind = row.text(kPageKindColumn);
  if (!title || !kind) return std::nullopt;
  return reviewed_node(std::move(*id), std::move(*title), std::move(*kind), std::move(*verification));
}

WikiResult<GraphEdge> scope_edge_from_row(const sqlite::Statement& row) {
  // Columns: b.page_id, r.target, r.kind, r.raw_text, b.id, b.page_id, b.src_line.
  auto page = row.text("page_id");
  if (!page) return base::fail(std::move(page.error()));
  auto target = row.text("target");
  if (!target) return base::fail(std::move(target.error()));
  auto kind = row.text("kind");
  if (!kind) return base::fail(std::move(kind.error()));
  auto raw = row.text("raw_text");
  if (!raw) return base::fail(std::move(raw.error()));
  auto block = row.text("id");
  if (!block) return base::fail(std::move(block.error()));
  auto line = row.integer("src_line");
  if (!line) return base::fail(std::move(line.error()));
  return GraphEdge{*page, std::move(*target),          std::move(*kind), std::move(*raw), std::move(*block),
                   *page, static_cast<uint32_t>(*line)};
}

// A reference row of kOutgoingSql or kIncomingSql as an edge between `id`
// and the row's other end (the target for outgoing, the holding block for
// incoming).
WikiResult<GraphEdge> reference_edge(const sqlite::Statement& row, std::string_view id, bool outgoing) {
  auto other = row.text(outgoing ? "target" : "src_block");
  if (!other) return base::fail(std::move(other.error()));
  auto kind = row.text("kind");
  if (!kind) return base::fail(std::move(kind.error()));
  auto raw = row.text("raw_text");
  if (!raw) return base::fail(std::move(raw.error()));
  auto page = row.text("page_id");
  if (!page) return base::fail(std::move(page.error()));
  auto line = row.integer("src_line");
  if (!line) return base::fail(std::move(line.error()));
  GraphEdge edge;
  edge.source = outgoing ? std::string(id) : *other;
  edge.target = outgoing ? std::move(*other) : std::string(id);
  edge.kind = std::move(*kind);
  edge.raw_text = std::move(*raw);
  edge.src_block_id = edge.source;
  edge.src_page = std::move(*page);
  edge.src_line = static_cast<uint32_t>(*line);
  return edge;
}

bool names_page(std::string_view id) { return id.ends_with(".md") || id.find('/') != std::string_view::npos; }

// The incoming edges of the nodes that one neighbourhood call expands: the
// rows kIncomingSql gives for an id, in the same order (by kind; ties in
// row-id order), but without a LIKE scan of every reference per id when the
// id holds no LIKE wildcard. The suffix map is built at the first such id.
class IncomingEdges {
 public:
  explicit IncomingEdges(sqlite::StatementCache& statements) : statements_(statements) {}

  // Unreadable rows are skipped; Sql when a statement cannot be prepared or bound.
  WikiResult<std::vector<GraphEdge>> of(const std::string& id) {
    if (TargetSuffixIndex::can_look_up(id) && !suffixes_failed_) {
      if (!suffixes_) {
        auto built = TargetSuffixIndex::build(statements_.connection());
        if (built) suffixes_ = std::move(*built);
        suffixes_failed_ = !built;  // then every id takes the statement
      }
      if (suffixes_) return from_suffixes(id);
    }
    auto stmt = statements_.get(kIncomingSql);
    if (!stmt) return base::fail(std::move(stmt.error()));
    if (auto bound = (*stmt)->bind(1, id); !bound) return base::fail(std::move(bound.error()));
    if (auto bound = (*stmt)->bind(2, "%#" + id); !bound) return base::fail(std::move(bound.error()));
    return sqlite::read_rows_lenient<GraphEdge>(
        **stmt, [&](const sqlite::Statement& row) { return reference_edge(row, id, false); });
  }

 private:
  WikiResult<std::vector<GraphEdge>> from_suffixes(const std::string& id) {
    std::vector<int64_t> rows;
    {
      auto stmt = statements_.get(kEqualTargetRowsSql);
      if (!stmt) return base::fail(std::move(stmt.error()));
      if (auto bound = (*stmt)->bind(1, id); !bound) return base::fail(std::move(bound.error()));
      auto equal = sqlite::read_rows_lenient<int64_t>(
          **stmt, [](const sqlite::Statement& row) { return WikiResult<int64_t>(row.column_int64(0)); });
      if (!equal) return base::fail(std::move(equal.error()));
      rows = std::move(*equal);
    }
    const std::vector<int64_t>& ending = suffixes_->rows_ending_with(id);
    rows.insert(rows.end(), ending.begin(), ending.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    // A row whose kind is readable takes its place in the order even when the
    // rest of it is not, as under the statement's LIMIT.
    struct Slot {
      std::string kind;
      std::optional<GraphEdge> edge;
    };
    std::vector<Slot> slots;
    auto stmt = statements_.get(kIncomingRowSql);
    if (!stmt) return base::fail(std::move(stmt.error()));
    for (int64_t row : rows) {
      (*stmt)->reset();
      if (auto bound = (*stmt)->bind(1, row); !bound) return base::fail(std::move(bound.error()));
      auto has_row = (*stmt)->step();
      if (!has_row) return base::fail(std::move(has_row.error()));
      if (!*has_row) continue;
      auto kind = (*stmt)->text("kind");
      if (!kind) continue;
      auto edge = reference_edge(**stmt, id, false);
      slots.push_back(Slot{std::move(*kind), edge ? std::optional<GraphEdge>(std::move(*edge)) : std::nullopt});
    }
    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.kind < b.kind; });
    if (slots.size() > kReferenceEdgeLimit) slots.resize(kReferenceEdgeLimit);
    std::vector<GraphEdge> edges;
    for (Slot& slot : slots) {
      if (slot.edge) edges.push_back(std::move(*slot.edge));
    }
    return edges;
  }

  sqlite::StatementCache& statements_;
  std::optional<TargetSuffixIndex> suffixes_;
  bool suffixes_failed_ = false;
};

// The local edges of one node: containment, outgoing, incoming, in this
// order. Unreadable rows are skipped; Sql when a statement cannot be
// prepared or bound.
WikiResult<std::vector<GraphEdge>> local_edges(sqlite::StatementCache& statements, IncomingEdges& incoming,
                                               const std::string& id) {
  std::vector<GraphEdge> edges;
  if (names_page(id)) {
    auto stmt = statements.get(kContainedBlocksSql);
    if (!stmt) return base::fail(std::move(stmt.error()));
    if (auto bound = (*stmt)->bind(1, id); !bound) return base::fail(std::move(bound.error()));
    auto blocks =
        sqlite::read_rows_lenient<std::string>(**stmt, [](const sqlite::Statement& row) { return row.text("id"); });
    if (!blocks) return base::fail(std::move(blocks.error()));
    for (std::string& block : *blocks) {
      edges.push_back(
          GraphEdge{id, std::move(block), std::string(kContainsKind), std::nullopt, std::nullopt, id, std::nullopt});
    }
  }
  {
    auto stmt = statements.get(kOutgoingSql);
    if (!stmt) return base::fail(std::move(stmt.error()));
    if (auto bound = (*stmt)->bind(1, id); !bound) return base::fail(std::move(bound.error()));
    auto found = sqlite::read_rows_lenient<GraphEdge>(
        **stmt, [&](const sqlite::Statement& row) { return reference_edge(row, id, true); });
    if (!found) return base::fail(std::move(found.error()));
    std::move(found->begin(), found->end(), std::back_inserter(edges));
  }
  auto found = incoming.of(id);
  if (!found) return base::fail(std::move(found.error()));
  std::move(found->begin(), found->end(), std::back_inserter(edges));
  return edges;
}

}  // namespace

WikiResult<void> add_graph_node(sqlite::Connection& conn, std::vector<GraphNode>& nodes, std::string_view id,
                                std::string_view hint) {
  if (std::any_of(nodes.begin(), nodes.end(), [&](const GraphNode& node) { return node.id == id; })) return {};
  sqlite::StatementCache statements(conn);
  auto node = make_graph_node(statements, id, hint);
  if (!node) return base::fail(std::move(node.error()));
  nodes.push_back(std::move(*node));
  return {};
}

WikiResult<WikiGraph> build_graph(const WikiIndex& wiki, const std::optional<std::string>& scope) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  sqlite::StatementCache statements(**conn);
  NodeList nodes(statements);
  const std::string pattern = scope && !scope->empty() ? *scope + "%" : "%";
  {
    auto stmt = sqlite::prepare_bound(**conn, kScopePagesSql, pattern);
    if (!stmt) return base::fail(std::move(stmt.error()));
    while (true) {
      auto has_row = stmt->step();
      if (!has_row) return base::fail(std::move(has_row.error()));
      if (!*has_row) break;
      if (auto node = scope_page_node(statements, *stmt)) nodes.append(std::move(*node));
    }
  }
  WikiGraph graph;
  {
    auto stmt = sqlite::prepare_bound(**conn, kScopeEdgesSql, pattern);
    if (!stmt) return base::fail(std::move(stmt.error()));
    auto edges = sqlite::read_rows_lenient<GraphEdge>(*stmt, scope_edge_from_row);
    if (!edges) return base::fail(std::move(edges.error()));
    graph.edges = std::move(*edges);
  }
  for (const GraphEdge& edge : graph.edges) {
    if (auto added = nodes.add(edge.source, {}); !added) return base::fail(std::move(added.error()));
    if (auto added = nodes.add(edge.target, edge.kind); !added) return base::fail(std::move(added.error()));
  }
  graph.nodes = nodes.take();
  return graph;
}

WikiResult<WikiGraph> graph_neighbors(const WikiIndex& wiki, std::string_view node_id, std::optional<uint32_t> depth,
                                      std::optional<uint32_t> limit) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  const uint32_t max_depth = std::clamp(depth.value_or(kNeighborsDefaultDepth), 1u, kNeighborsMaxDepth);
  const size_t max_nodes = std::clamp(limit.value_or(kNeighborsDefaultLimit), kNeighborsMinLimit, kNeighborsMaxLimit);

  sqlite::StatementCache statements(**conn);
  NodeList nodes(statements);
  WikiGraph graph;
  if (auto added = nodes.add(node_id, {}); !added) return base::fail(std::move(added.error()));
  std::unordered_set<std::string> visited{std::string(node_id)};
  std::deque<std::pair<std::string, uint32_t>> queue{{std::string(node_id), 0}};
  IncomingEdges incoming(statements);
  while (!queue.empty()) {
    auto [id, distance] = std::move(queue.front());
    queue.pop_front();
    if (distance >= max_depth || nodes.size() >= max_nodes) continue;
    auto edges = local_edges(statements, incoming, id);
    if (!edges) return base::fail(std::move(edges.error()));
    for (GraphEdge& edge : *edges) {
      std::string other = edge.source == id ? edge.target : edge.source;
      std::string kind = edge.kind;
      graph.edges.push_back(std::move(edge));
      if (!visited.insert(other).second) continue;
      if (nodes.size() >= max_nodes) continue;
      if (auto added = nodes.add(other, kind); !added) return base::fail(std::move(added.error()));
      queue.emplace_back(std::move(other), distance + 1);
    }
  }
  graph.nodes = nodes.take();
  return graph;
}

}  // namespace core::index::query
