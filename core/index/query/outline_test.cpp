/*
 * Checks how page outlines are built and walked, first through page_outline on an index filled by
 * each test, then on trees and maps put together by hand. Expected trees are mostly written as
 * short strings with brackets for nesting, so one comparison covers order, parentage and blocks
 * left out. The deep chain is checked through walk_block_tree instead and is taken apart by hand
 * at the end.
 */
#include "core/index/query/outline.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/query/query_test_util.h"

namespace core::index::query {
namespace {

using base::WikiError;
using records::Block;
using records::BlockTreeNode;
using test_util::IndexFixture;

// "id(child id(...) ...)" for the nodes below the root.
std::string shape(const std::vector<BlockTreeNode>& nodes) {
  std::string out;
  for (const BlockTreeNode& n : nodes) {
    if (!out.empty()) out += " ";
    out += n.block.id;
    // Recurses once per level, so it suits the small trees here and not the deep chain. A node a
    // with child b, followed by c, gives "a(b) c".
    if (!n.children.empty()) out += "(" + shape(n.children) + ")";
  }
  return out;
}

BlockTreeNode outline(const IndexFixture& fx, std::string_view page) {
  auto root = page_outline(fx.wiki(), page);
  EXPECT_TRUE(root) << root.error().message();
  // After a failure the test goes on with an empty node instead of reading a value that is not
  // there.
  return root.value_or(BlockTreeNode{});
}

TEST(PageOutline, UnknownPageGivesABareRoot) {
  IndexFixture fx;
  BlockTreeNode root = outline(fx, "pages/none.md");
  Block want;
  want.page_id = "pages/none.md";
  EXPECT_EQ(root.block, want);  // empty id and content, paragraph, zeros, nothing absent filled
  EXPECT_TRUE(root.children.empty());
  // page_outline holds two connections for a while; both must be back in the pool.
  EXPECT_EQ(fx.wiki().pool().idle_count(), fx.wiki().pool().size());
}

TEST(PageOutline, NestsBlocksUnderTheirParentsInPositionOrder) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "Title A"});
  fx.add_page({.id = "pages/b.md", .title = "Title B"});
  // Not inserted in position order (parents still come before their children).
  fx.add_block({.id = "b-h", .page_id = "pages/a.md", .position = 0, .kind = "heading", .heading_level = 1});
  fx.add_block({.id = "b-p2", .page_id = "pages/a.md", .parent_id = "b-h", .position = 1, .depth = 1});
  fx.add_block({.id = "b-last", .page_id = "pages/a.md", .position = 2});
  // Positions count within one list of siblings: b-h, b-li and b-p1 are each at 0 under different
  // parents.
  fx.add_block({.id = "b-li", .page_id = "pages/a.md", .parent_id = "b-p2", .position = 0, .depth = 2});
  fx.add_block({.id = "b-p1", .page_id = "pages/a.md", .parent_id = "b-h", .position = 0, .depth = 1});
  fx.add_block({.id = "b-mid", .page_id = "pages/a.md", .position = 1});
  fx.add_block({.id = "b-other", .page_id = "pages/b.md"});  // another page
  // These extras exist in the index so that the empty lists checked at the end show that the
  // outline leaves them out.
  fx.add_property("b-h", "k", "v");
  fx.add_ref("b-h", "t", "tag", "#t");
  fx.set_verification("b-h", "flagged");

  BlockTreeNode root = outline(fx, "pages/a.md");
  EXPECT_EQ(root.block.content, "Title A");
  EXPECT_EQ(root.block.kind, records::BlockKind::Paragraph);
  EXPECT_EQ(root.block.id, "");
  EXPECT_EQ(shape(root.children), "b-h(b-p1 b-p2(b-li)) b-mid b-last");
  const Block& heading = root.children[0].block;
  EXPECT_EQ(heading.heading_level, 1);
  EXPECT_TRUE(heading.children.empty() && heading.properties.empty() && heading.refs.empty() && !heading.meta);
}

TEST(PageOutline, UnreachableBlocksAreLeftOut) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.add_block({.id = "b-top", .page_id = "pages/a.md"});
  // The blocks are first stored with valid parents and repointed below, once the rows they refer
  // to exist.
  fx.add_block({.id = "b-lost", .page_id = "pages/a.md", .position = 1});
  // Its own parent link stays valid; it is lost because nothing leads to b-lost.
  fx.add_block({.id = "b-lost-kid", .page_id = "pages/a.md", .parent_id = "b-lost", .depth = 1});
  fx.add_block({.id = "b-cycle1", .page_id = "pages/a.md", .position = 2});
  fx.add_block({.id = "b-cycle2", .page_id = "pages/a.md", .parent_id = "b-cycle1", .depth = 1});
  fx.add_block({.id = "b-self", .page_id = "pages/a.md", .position = 3});
  fx.add_page({.id = "pages/b.md", .title = "B"});
  fx.add_block({.id = "b-foreign", .page_id = "pages/b.md"});
  // This parent exists, but on the other page, so the block query for pages/a.md does not return
  // it and its child list is not reached.
  fx.add_block({.id = "b-adopted", .page_id = "pages/a.md", .parent_id = "b-foreign", .position = 4});
  // A parent that is not in the index, a two-block cycle and a block that is its own parent.
  fx.exec_without_foreign_keys(
      "UPDATE blocks SET parent_id = 'b-missing' WHERE id = 'b-lost';"
      "UPDATE blocks SET parent_id = 'b-cycle2' WHERE id = 'b-cycle1';"
      "UPDATE blocks SET parent_id = 'b-self' WHERE id = 'b-self';");

  // After the updates b-top is the one block on the page whose parent is NULL, and the build
  // starts from that list alone.
  EXPECT_EQ(shape(outline(fx, "pages/a.md").children), "b-top");
}

TEST(PageOutline, DeepNestingNeedsNoDeepStack) {
  IndexFixture fx;
  fx.add_page({.id = "pages/deep.md", .title = "Deep"});
  // The bound limit is one less, so the ids run from b-00000 to b-19999 and the chain has 20000
  // blocks. The top block is at depth 1 and the last at depth 20000.
  constexpr int kDepth = 20000;
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO blocks (id, page_id, parent_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "SELECT printf('b-%05d', i), 'pages/deep.md', CASE WHEN i = 0 THEN NULL ELSE printf('b-%05d', i - 1) END, "
      "0, i, 'quote', 'level ' || i, i + 1, 0, 0 FROM n",
      int64_t{kDepth - 1});

  auto root = page_outline(fx.wiki(), "pages/deep.md");
  ASSERT_TRUE(root) << root.error().message();
  std::vector<std::string> visited;
  size_t deepest = 0;
  walk_block_tree(*root, [&](size_t depth, const BlockTreeNode& node) {
    // In a single chain every visit is one level below the one before: the first finds `visited`
    // empty and must have depth 1.
    EXPECT_EQ(depth, visited.size() + 1);
    visited.push_back(node.block.id);
    deepest = std::max(deepest, depth);
  });
  EXPECT_EQ(deepest, static_cast<size_t>(kDepth));
  EXPECT_EQ(visited.front(), "b-00000");
  EXPECT_EQ(visited.back(), "b-19999");
  // The record frees its children recursively; take the tree apart from the
  // leaves up here so the test exercises only the query.
  std::vector<BlockTreeNode> chain;
  for (std::vector<BlockTreeNode> level = std::move(root->children); !level.empty();) {
    // The children are taken out before their parent is stored, so the nodes in `chain` are
    // childless and freeing them does not recurse.
    std::vector<BlockTreeNode> next = std::move(level.front().children);
    chain.push_back(std::move(level.front()));
    level = std::move(next);
  }
  // The count shows that no level was lost on the way down.
  EXPECT_EQ(chain.size(), static_cast<size_t>(kDepth));
}

TEST(WalkBlockTree, VisitsNodesBeforeTheirChildrenWithDepth) {
  BlockTreeNode root;
  auto make = [](std::string id, std::vector<BlockTreeNode> kids) {
    BlockTreeNode n;
    n.block.id = std::move(id);
    n.children = std::move(kids);
    return n;
  };
  root.children.push_back(make("a", {make("a1", {make("a1x", {})}), make("a2", {})}));
  root.children.push_back(make("b", {}));
  std::vector<std::string> seen;
  walk_block_tree(root,
                  [&](size_t depth, const BlockTreeNode& n) { seen.push_back(std::to_string(depth) + n.block.id); });
  // The leading digit is the depth. It goes from 3 at a1x back to 2 at a2, and b is reached after
  // the whole subtree of a.
  EXPECT_EQ(seen, (std::vector<std::string>{"1a", "2a1", "3a1x", "2a2", "1b"}));
}

TEST(BuildBlockTree, PlacesEachBlockOnceAndSkipsMissingIds) {
  BlocksById blocks;
  for (std::string id : {"x", "y", "z"}) {
    Block b;
    b.id = id;
    blocks.emplace(id, b);
  }
  ChildrenByParent children;
  children[std::nullopt] = {"x", "gone", "y"};
  // Descending into x comes before the rest of the top list, so z and y are placed under x. The
  // top list then goes on with "gone", which is in no map entry, and with y, which has already
  // been taken.
  children[std::string("x")] = {"z", "y"};  // y is listed twice: the first placement wins
  std::vector<BlockTreeNode> tree = build_block_tree(std::nullopt, blocks, children);
  EXPECT_EQ(shape(tree), "x(z y)");
  // Placed blocks are moved out of the caller's map, and here that is all three.
  EXPECT_TRUE(blocks.empty());
  // The build has taken x out as well, so neither id is found. Equal positions must give false, as
  // the sort needs a strict order.
  EXPECT_FALSE(block_position_less("gone", "x", blocks));  // both count as position 0
}

}  // namespace
}  // namespace core::index::query
