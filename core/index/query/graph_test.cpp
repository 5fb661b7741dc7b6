/*
 * Checks the page graph and the neighbourhood search against small indexes that each test fills by
 * hand. A test adds pages, blocks and references to a fixture, runs one operation through a helper
 * that reports failure, and compares ids, edges or one-line node descriptions. Exact lists are
 * used where the order is promised, and sets or sorted lists where rows may tie. Row counts are
 * chosen to overshoot a cap, so that both the cap and the choice of surviving rows show. The
 * fixture must be filled before the call, since the graph returned is a plain value that does not
 * follow later changes.
 */
#include "core/index/query/graph.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/index/query/query_test_util.h"
#include "core/index/temp_index_test_util.h"

namespace core::index::query {
namespace {

using base::WikiError;
using records::GraphEdge;
using records::GraphNode;
using records::WikiGraph;
using test_util::IndexFixture;

std::vector<std::string> node_ids(const WikiGraph& g) {
  std::vector<std::string> ids;
  for (const GraphNode& n : g.nodes) ids.push_back(n.id);
  return ids;
}

// The pointer leads into g.nodes, so the graph must outlive it and stay unchanged; passing a
// temporary graph would leave it dangling. A missing id gives null, which callers assert on before
// they dereference.
const GraphNode* node(const WikiGraph& g, std::string_view id) {
  for (const GraphNode& n : g.nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

// Folds a node into one string so that a single comparison covers every field the tests care
// about. A "-" stands for an absent review state, as tags, media and plain targets have, which
// keeps it apart from "unreviewed".
std::string describe(const GraphNode& n) {
  return n.id + "|" + n.label + "|" + n.kind + "|" + n.verification.value_or("-") + "|" +
         (n.review_risk ? "risk" : "ok");
}

// A failed build is recorded with its message and the test goes on with an empty graph. EXPECT is
// needed here because the fatal ASSERT macros only work in functions returning void.
WikiGraph build(const IndexFixture& fx, std::optional<std::string> scope) {
  auto graph = build_graph(fx.wiki(), scope);
  EXPECT_TRUE(graph) << graph.error().message();
  return graph.value_or(WikiGraph{});
}

// Leaving out depth or limit passes an absent value on, so the operation's own defaults apply
// rather than numbers chosen here.
WikiGraph neighbors(const IndexFixture& fx, std::string_view id, std::optional<uint32_t> depth = std::nullopt,
                    std::optional<uint32_t> limit = std::nullopt) {
  auto graph = graph_neighbors(fx.wiki(), id, depth, limit);
  EXPECT_TRUE(graph) << graph.error().message();
  return graph.value_or(WikiGraph{});
}

TEST(BuildGraph, EmptyIndexHasNoNodesOrEdges) {
  IndexFixture fx;
  WikiGraph g = build(fx, std::nullopt);
  EXPECT_TRUE(g.nodes.empty());
  EXPECT_TRUE(g.edges.empty());
}

TEST(BuildGraph, PagesInScopeThenEdgeEndpoints) {
  IndexFixture fx;
  fx.add_page({.id = "pages/b.md", .title = "Bee", .kind = "page"});
  fx.add_page({.id = "Pages/A.md", .title = "Upper"});  // NULL kind
  fx.add_page({.id = "concepts/c.md", .title = "Sea", .kind = "concept"});
  fx.add_block({.id = "b-1", .page_id = "pages/b.md", .src_line = 3});
  // Fifty characters are more than the 42 a block label keeps, so the expected label below proves
  // the cut.
  fx.add_block({.id = "b-long", .page_id = "concepts/c.md", .content = std::string(50, 'x')});
  fx.add_block({.id = "b-empty", .page_id = "concepts/c.md", .position = 1, .kind = "code"});
  fx.set_verification("b-1", "flagged");
  fx.add_ref("b-1", "ml", "tag", "#ml");
  fx.add_ref("b-1", "Nowhere", "page_link", "[[Nowhere]]");
  fx.add_ref("b-1", "img/a.png", "media", "![](img/a.png)");
  fx.add_ref("b-1", "b-long", "embed", "![[b-long]]");
  // This target is a page outside the scope. It must still become a node, with its own title and
  // kind, because an edge ends there.
  fx.add_ref("b-1", "concepts/c.md", "page_link", "[[concepts/c]]");
  fx.add_ref("b-long", "b-empty", "embed", "![[b-empty]]");  // out of scope: not an edge

  WikiGraph g = build(fx, "pages/");
  // Upper-case "Pages/" matches too: LIKE ignores ASCII case. Pages in id order first.
  ASSERT_GE(g.nodes.size(), 2u);
  EXPECT_EQ(describe(g.nodes[0]), "Pages/A.md|Upper|page|approved|ok");  // no blocks: approved
  EXPECT_EQ(describe(g.nodes[1]), "pages/b.md|Bee|page|flagged|risk");
  // The references all sit on one page and edges are ordered by page id alone, so their order
  // within the page is not promised. A set compares the endpoint nodes without relying on it.
  std::set<std::string> endpoint_nodes;
  for (size_t i = 2; i < g.nodes.size(); ++i) endpoint_nodes.insert(describe(g.nodes[i]));
  EXPECT_EQ(endpoint_nodes, (std::set<std::string>{
                                "ml|ml|tag|-|ok",
                                "Nowhere|Nowhere|target|-|ok",
                                "img/a.png|img/a.png|media|-|ok",
                                "b-long|" + std::string(42, 'x') + "|paragraph|unreviewed|ok",
                                "concepts/c.md|Sea|concept|unreviewed|ok",
                            }));
  // All five references of b-1 count; the sixth in the index is held by concepts/c.md, which the
  // scope leaves out.
  ASSERT_EQ(g.edges.size(), 5u);
  for (const GraphEdge& e : g.edges) {
    // The source is the holding page, not the block; the block is kept apart in src_block_id.
    EXPECT_EQ(e.source, "pages/b.md");
    EXPECT_EQ(e.src_block_id, "b-1");
    EXPECT_EQ(e.src_page, "pages/b.md");
    EXPECT_EQ(e.src_line, 3u);
    EXPECT_TRUE(e.raw_text);
  }

  // A block with empty content is labelled with its id.
  WikiGraph all = build(fx, std::nullopt);
  // Without a scope the reference from b-long becomes an edge too, and only through it does
  // b-empty enter the graph, since blocks are not listed for their own sake.
  ASSERT_TRUE(node(all, "b-empty"));
  EXPECT_EQ(describe(*node(all, "b-empty")), "b-empty|b-empty|code|unreviewed|ok");
  EXPECT_EQ(node_ids(all).front(), "Pages/A.md");
  EXPECT_EQ(all.edges.size(), 6u);
}

TEST(BuildGraph, ScopeWildcardsAndIndependentCaps) {
  IndexFixture fx;
  fx.add_page({.id = "p1/a.md", .title = "a"});
  fx.add_page({.id = "pX/b.md", .title = "b"});
  fx.add_page({.id = "q/c.md", .title = "c"});
  EXPECT_EQ(node_ids(build(fx, "p_/")), (std::vector<std::string>{"p1/a.md", "pX/b.md"}));
  EXPECT_EQ(node_ids(build(fx, "")), (std::vector<std::string>{"p1/a.md", "pX/b.md", "q/c.md"}));

  // 301 pages under "z/": the 300 first are page nodes; the last one's edge
  // still adds it (and its target) after them.
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO pages (id, title, mtime_ns, size_bytes, content_hash, indexed_at) "
      "SELECT printf('z/%03d.md', i), 'T', 0, 0, 'h', 0 FROM n");
  // The ids run from z/000.md to z/300.md, padded to three digits so that text order equals number
  // order. This block therefore hangs on the 301st page, just past the page cap.
  fx.add_block({.id = "b-last", .page_id = "z/300.md"});
  fx.add_ref("b-last", "elsewhere", "page_link", "[[elsewhere]]");
  std::vector<std::string> ids = node_ids(build(fx, "z/"));
  ASSERT_EQ(ids.size(), 302u);
  EXPECT_EQ(ids[299], "z/299.md");
  EXPECT_EQ(ids[300], "z/300.md");
  EXPECT_EQ(ids[301], "elsewhere");
}

TEST(BuildGraph, EdgesComeByPageAndStopAtSixHundred) {
  IndexFixture fx;
  fx.add_page({.id = "pages/b.md", .title = "B"});
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.add_block({.id = "b-b", .page_id = "pages/b.md"});
  fx.add_block({.id = "b-a", .page_id = "pages/a.md"});
  // Stored before the first page's references, and more than the cap together.
  for (std::string_view block : {"b-b", "b-a"}) {
    // Each pass stores 400 references, t0 to t399, for one block, which makes 800 in all against a
    // cap of 600.
    fx.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 399) "
        "INSERT INTO refs (src_block, target, kind, raw_text, src_offset) SELECT ?, 't' || i, 'tag', '#t', 0 FROM n",
        block);
  }
  WikiGraph g = build(fx, std::nullopt);
  ASSERT_EQ(g.edges.size(), 600u);
  for (size_t i = 0; i < g.edges.size(); ++i) {
    // The cap must cut after sorting: all 400 edges of pages/a.md come first, then 200 of the 400
    // of pages/b.md. Cutting in stored order would have kept pages/b.md whole instead.
    EXPECT_EQ(g.edges[i].source, i < 400 ? "pages/a.md" : "pages/b.md") << i;
  }
}

TEST(GraphNeighbors, UnknownIdIsALoneTargetNode) {
  IndexFixture fx;
  WikiGraph g = neighbors(fx, "no-such-thing", 2, 120);
  EXPECT_EQ(node_ids(g), (std::vector<std::string>{"no-such-thing"}));
  EXPECT_EQ(describe(g.nodes[0]), "no-such-thing|no-such-thing|target|-|ok");
  EXPECT_TRUE(g.edges.empty());
}

// A chain of blocks b-0 -> b-1 -> ... -> b-6, each embedding the next by its bare id.
class NeighborChain : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_.add_page({.id = "pages/chain.md", .title = "Chain"});
    for (int i = 0; i <= 6; ++i) {
      std::string id = "b-" + std::to_string(i);
      fx_.add_block({.id = id,
                     .page_id = "pages/chain.md",
                     .position = i,
                     .content = "block " + std::to_string(i),
                     .src_line = i + 1});
      if (i < 6) fx_.add_ref(id, "b-" + std::to_string(i + 1), "embed", "![[b-" + std::to_string(i + 1) + "]]");
    }
  }
  IndexFixture fx_;
};

// Each pair holds a depth and the node count it must give, which is the effective depth plus one
// for the start. Depth 9 becomes 4 and reaches b-0 to b-4, so 5 nodes. The chain's page never
// appears, as containment is followed only from page to block.
TEST_F(NeighborChain, DepthIsClampedToOneToFour) {
  const std::vector<std::pair<std::optional<uint32_t>, size_t>> cases = {
      {0, 2}, {1, 2}, {std::nullopt, 3}, {2, 3}, {3, 4}, {4, 5}, {9, 5}};
  for (const auto& [depth, want] : cases) {
    WikiGraph g = neighbors(fx_, "b-0", depth, 120);
    std::vector<std::string> want_ids;
    for (size_t i = 0; i < want; ++i) want_ids.push_back("b-" + std::to_string(i));
    EXPECT_EQ(node_ids(g), want_ids) << "depth " << depth.value_or(999);
  }
}

TEST_F(NeighborChain, EdgesInBothDirectionsAreListedFromEachExpandedEnd) {
  WikiGraph g = neighbors(fx_, "b-1", 2, 120);
  // Nodes come in the order they are met: the start, its outgoing end b-2, its incoming end b-0,
  // then b-3 from expanding b-2. At distance 2, b-3 is listed but not expanded, so no edge to b-4
  // follows.
  EXPECT_EQ(node_ids(g), (std::vector<std::string>{"b-1", "b-2", "b-0", "b-3"}));
  std::vector<std::string> edges;
  for (const GraphEdge& e : g.edges) edges.push_back(e.source + ">" + e.target);
  // b-1: outgoing to b-2, incoming from b-0; then b-2: outgoing b-3, incoming b-1;
  // then b-0: outgoing b-1 (nothing incoming).
  EXPECT_EQ(edges, (std::vector<std::string>{"b-1>b-2", "b-0>b-1", "b-2>b-3", "b-1>b-2", "b-0>b-1"}));
  const GraphEdge& incoming = g.edges[1];
  EXPECT_EQ(incoming.kind, "embed");
  EXPECT_EQ(incoming.raw_text, "![[b-1]]");
  EXPECT_EQ(incoming.src_block_id, "b-0");
  EXPECT_EQ(incoming.src_page, "pages/chain.md");
  EXPECT_EQ(incoming.src_line, 1u);
}

TEST_F(NeighborChain, PagesContainTheirBlocksButOnlyIdsLikePages) {
  WikiGraph g = neighbors(fx_, "pages/chain.md", 1, 120);
  // The page and its seven blocks make 8 nodes. At depth 1 only the page is expanded, so the
  // embeds between the blocks add no edges to the seven containment ones.
  EXPECT_EQ(g.nodes.size(), 8u);
  ASSERT_EQ(g.edges.size(), 7u);
  EXPECT_EQ(g.edges[0].kind, "contains");
  EXPECT_EQ(g.edges[0].target, "b-0");
  EXPECT_EQ(g.edges[0].src_page, "pages/chain.md");
  // Containment does not come from a reference, so there is no text, holding block or line to
  // report.
  EXPECT_FALSE(g.edges[0].raw_text || g.edges[0].src_block_id || g.edges[0].src_line);

  // A page id ending in ".MD" without "/" is not expanded as a page.
  fx_.add_page({.id = "ROOT.MD", .title = "Root"});
  fx_.add_block({.id = "b-root", .page_id = "ROOT.MD"});
  g = neighbors(fx_, "ROOT.MD", 2, 120);
  // The page is still recognised by lookup and keeps its title; only the step to its blocks
  // depends on the form of the id, and there the ending is compared with case.
  EXPECT_EQ(node_ids(g), (std::vector<std::string>{"ROOT.MD"}));
  EXPECT_EQ(describe(g.nodes[0]), "ROOT.MD|Root|page|unreviewed|ok");
}

TEST(GraphNeighbors, ContainmentTakesTheEightyLowestPositionsAcrossNesting) {
  IndexFixture fx;
  fx.add_page({.id = "pages/big.md", .title = "Big"});
  std::set<std::string> want;
  for (int i = 0; i < 50; ++i) {
    std::string top = "b-top" + std::to_string(i);
    std::string kid = "b-kid" + std::to_string(i);
    fx.add_block({.id = top, .page_id = "pages/big.md", .position = i});
    // Every kid lies under b-top0 yet shares its position number with one top block. The 80 lowest
    // positions are thus 0 to 39 of both kinds; taking top blocks first would give 50 tops and 30
    // kids.
    fx.add_block({.id = kid, .page_id = "pages/big.md", .parent_id = "b-top0", .position = i, .depth = 1});
    if (i < 40) want.insert({top, kid});
  }
  WikiGraph g = neighbors(fx, "pages/big.md", 1, 300);
  std::set<std::string> contained;
  for (const GraphEdge& e : g.edges) contained.insert(e.target);
  EXPECT_EQ(contained, want);
  // The set above would hide an edge listed twice, so the count is checked as well.
  EXPECT_EQ(g.edges.size(), 80u);
}

TEST(GraphNeighbors, NodeLimitIsClampedAndStopsExpansionButNotEdges) {
  IndexFixture fx;
  fx.add_page({.id = "pages/hub.md", .title = "Hub"});
  // The hub offers 1 page, 80 blocks and 400 tags, 481 nodes in all, which is more than the
  // highest limit of 300. Each case is therefore stopped by its limit and not by a lack of nodes.
  for (int i = 0; i < 80; ++i) {
    std::string id = "b-" + std::to_string(i);
    fx.add_block({.id = id, .page_id = "pages/hub.md", .position = i});
    for (int t = 0; t < 5; ++t) {
      std::string tag = "t" + std::to_string(i) + "_" + std::to_string(t);
      fx.add_ref(id, tag, "tag", "#" + tag);
    }
  }
  const std::vector<std::pair<std::optional<uint32_t>, size_t>> cases = {
      {3, 10}, {10, 10}, {std::nullopt, 120}, {1000, 300}};
  for (const auto& [limit, want] : cases) {
    WikiGraph g = neighbors(fx, "pages/hub.md", 4, limit);
    EXPECT_EQ(g.nodes.size(), want) << "limit " << limit.value_or(0);
    EXPECT_EQ(g.nodes.front().id, "pages/hub.md");
  }
  // With 10 nodes the page holds them all after its ninth block: its 80
  // containment edges are still listed, and nothing else is expanded.
  WikiGraph g = neighbors(fx, "pages/hub.md", 4, 10);
  EXPECT_EQ(g.edges.size(), 80u);
  const GraphNode* tag = nullptr;
  WikiGraph wide = neighbors(fx, "pages/hub.md", 2, 300);
  // Blocks are expanded in position order, so the tags of b-0 come right after the 81 page and
  // block nodes and fit well under 300. The pointer leads into wide, which has to stay alive until
  // the check below.
  tag = node(wide, "t0_0");
  ASSERT_TRUE(tag);
  EXPECT_EQ(describe(*tag), "t0_0|t0_0|tag|-|ok");
}

// The incoming references of a node: a target equal to the id, or ending
// with "#" and the id under LIKE rules (ASCII letters in any case, "%" and "_"
// in the id as wildcards). Ids with and without wildcards take different
// roads inside the operation; both must give these rows.
TEST(GraphNeighbors, IncomingReferencesMatchTheIdOrAHashSuffixUnderLikeRules) {
  IndexFixture fx;
  fx.add_page({.id = "pages/p.md", .title = "P"});
  fx.add_block({.id = "b-src", .page_id = "pages/p.md", .src_line = 4});
  const std::vector<std::pair<std::string, std::string>> refs = {
      {"b-Node", "equal"},
      {"pages/q.md#b-node", "suffix in another case"},
      {"x#y#B-NODE", "after the second hash"},
      {"b-node", "no hash, other case"},
      {"pages/q.md#b-node-2", "longer"},
      {"xb-Node", "no hash"},
      {"b-Node#", "hash at the end"},
  };
  for (const auto& [target, raw] : refs) fx.add_ref("b-src", target, "block_ref", raw);
  auto incoming = [&](std::string_view id) {
    std::vector<std::string> raws;
    for (const GraphEdge& e : neighbors(fx, id, 1, 120).edges) {
      EXPECT_EQ(e.source, "b-src");
      // The edge names the node asked for, even where the stored target is longer or in another
      // case, such as pages/q.md#b-node for b-Node.
      EXPECT_EQ(e.target, id);
      EXPECT_EQ(e.src_line, 4u);
      raws.push_back(e.raw_text.value_or("-"));
    }
    std::sort(raws.begin(), raws.end());
    return raws;
  };
  // The equality test minds case while the suffix test does not, so the bare b-node is left out
  // but x#y#B-NODE is found.
  EXPECT_EQ(incoming("b-Node"), (std::vector<std::string>{"after the second hash", "equal", "suffix in another case"}));
  // "_" stands for any one character and "%" for any run.
  EXPECT_EQ(incoming("b_node"), (std::vector<std::string>{"after the second hash", "suffix in another case"}));
  EXPECT_EQ(incoming("y#b%"), (std::vector<std::string>{"after the second hash"}));
  // No wildcard here, but the id itself holds a "#". Matching only what follows the last "#" of
  // x#y#B-NODE would miss this id, and matching only what follows the first would miss b-Node
  // above.
  EXPECT_EQ(incoming("Y#B-node"), (std::vector<std::string>{"after the second hash"}));
  // An empty id turns the pattern into "%#", which matches only a target ending in "#".
  EXPECT_EQ(incoming(""), (std::vector<std::string>{"hash at the end"}));
}

TEST(GraphNeighbors, IncomingReferencesAreTheHundredFirstByKind) {
  IndexFixture fx;
  fx.add_page({.id = "pages/p.md", .title = "P"});
  fx.add_block({.id = "b-src", .page_id = "pages/p.md"});
  // The 70 page links are stored before the 50 embeds, 120 rows against a cap of 100. Sorting by
  // kind before the cut keeps all 50 embeds and 50 of the links; stored order would keep 70 links.
  for (int i = 0; i < 70; ++i) fx.add_ref("b-src", "pages/t.md#b-t", "page_link", "link " + std::to_string(i));
  for (int i = 0; i < 50; ++i) fx.add_ref("b-src", "x#B-T", "embed", "embed " + std::to_string(i));
  // One id without and one with a wildcard, so that both ways of matching are held to the same cap
  // and order.
  for (std::string_view id : {"b-t", "b_t"}) {
    WikiGraph g = neighbors(fx, id, 1, 120);
    ASSERT_EQ(g.edges.size(), 100u) << id;
    std::vector<std::string> kinds;
    for (const GraphEdge& e : g.edges) kinds.push_back(e.kind);
    std::vector<std::string> want(50, "embed");
    want.resize(100, "page_link");
    EXPECT_EQ(kinds, want) << id;
  }
}

TEST(GraphNeighbors, NoConnectionIsPoolError) {
  test_util::StarvedIndex starved;
  auto g = graph_neighbors(starved.wiki(), "x", std::nullopt, std::nullopt);
  ASSERT_FALSE(g);
  // The kind must stay Pool, so that a caller can tell a lack of connections from a failing
  // statement.
  EXPECT_EQ(g.error().kind, WikiError::Kind::Pool);
  auto b = build_graph(starved.wiki(), std::nullopt);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind, WikiError::Kind::Pool);
}

TEST(AddGraphNode, AppendsOnceAndHintsOnlyUnknownIds) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A", .kind = "page"});
  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  std::vector<GraphNode> nodes;
  // The second entry repeats a page and must add nothing, and the hint "tag" does not override
  // what the lookup finds. For unknown ids "contains" and the capitalised "Tag" both fall back to
  // "target", so six calls leave five nodes.
  for (auto [id, hint] : std::vector<std::pair<std::string, std::string>>{
           {"pages/a.md", "tag"}, {"pages/a.md", ""}, {"x", "tag"}, {"y", "media"}, {"z", "contains"}, {"w", "Tag"}}) {
    ASSERT_TRUE(add_graph_node(**conn, nodes, id, hint));
  }
  std::vector<std::string> described;
  for (const GraphNode& n : nodes) described.push_back(describe(n));
  EXPECT_EQ(described, (std::vector<std::string>{"pages/a.md|A|page|approved|ok", "x|x|tag|-|ok", "y|y|media|-|ok",
                                                 "z|z|target|-|ok", "w|w|target|-|ok"}));
}

}  // namespace
}  // namespace core::index::query
