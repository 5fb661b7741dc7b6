/*
 * Builds the block tree of a page and walks such trees, using vectors as stacks in place of
 * recursion. page_outline reads the page's blocks with one query, files them by id and their ids
 * by parent, sorts the sibling lists and has build_block_tree take blocks out of the map from the
 * top level down. Blocks still in the map afterwards cannot be reached from the top level and are
 * dropped with it. walk_block_tree reads a finished tree and leaves it unchanged.
 */
#include "core/index/query/outline.h"

#include <algorithm>
#include <utility>

#include "core/index/query/lookups.h"
#include "core/sqlite/query_rows.h"

namespace core::index::query {
namespace {

using base::WikiResult;
using records::Block;
using records::BlockTreeNode;

constexpr std::string_view kPageBlocksSql = "SELECT * FROM blocks WHERE page_id = ? ORDER BY position";

}  // namespace

bool block_position_less(const std::string& a, const std::string& b, const BlocksById& blocks) {
  auto position = [&](const std::string& id) -> uint32_t {
    auto found = blocks.find(id);
    return found == blocks.end() ? 0 : found->second.position;
  };
  return position(a) < position(b);
}

std::vector<BlockTreeNode> build_block_tree(const std::optional<std::string>& parent, BlocksById& blocks,
                                            const ChildrenByParent& children) {
  // Depth first with an explicit stack, taking blocks out of the map in the
  // order a recursive walk would. Nodes are collected flat (a child always
  // after its parent), then nested from the last one back.
  struct Flat {
    BlockTreeNode node;
    std::vector<size_t> kids;
  };
  // One list of children being worked through. `ids` points into the caller's map, which is const
  // here, so it stays valid while the stack grows.
  struct Frame {
    size_t flat;                          // index of the node whose children are listed
    const std::vector<std::string>* ids;  // its child ids
    size_t next = 0;
  };
  std::vector<Flat> flat(1);  // flat[0] stands for `parent`
  std::vector<Frame> stack;
  auto push_children = [&](size_t at, const std::optional<std::string>& key) {
    auto list = children.find(key);
    // A block without a list is a leaf and gets no frame.
    if (list != children.end()) stack.push_back(Frame{at, &list->second});
  };
  push_children(0, parent);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.ids->size()) {
      stack.pop_back();
      continue;
    }
    const size_t owner = frame.flat;
    // extract moves the block out of the map, so an id met again through a cycle or a double
    // listing yields an empty handle. `next` advances first, so a skipped id is not tried again.
    auto taken = blocks.extract((*frame.ids)[frame.next++]);
    if (taken.empty()) continue;
    const size_t at = flat.size();
    flat[owner].kids.push_back(at);
    flat.push_back(Flat{BlockTreeNode{std::move(taken.mapped()), {}}, {}});
    push_children(at, flat[at].node.block.id);  // invalidates `frame`
  }
  // With 0 owning {1, 3} and 1 owning {2}, node 2 moves into 1 before 1 moves into 0. Going
  // forwards would move parents away before they had their children.
  for (size_t at = flat.size(); at-- > 0;) {
    std::vector<BlockTreeNode>& nested = flat[at].node.children;
    nested.reserve(flat[at].kids.size());
    for (size_t kid : flat[at].kids) nested.push_back(std::move(flat[kid].node));
  }
  return std::move(flat[0].node.children);
}

WikiResult<BlockTreeNode> page_outline(const WikiIndex& wiki, std::string_view page_id) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(**conn, kPageBlocksSql, page_id);
  if (!stmt) return base::fail(std::move(stmt.error()));
  auto rows = sqlite::read_rows_strict<Block>(*stmt, records::block_from_row);
  if (!rows) return base::fail(std::move(rows.error()));

  BlockTreeNode root;
  root.block.page_id = std::string(page_id);
  root.block.kind = records::BlockKind::Paragraph;
  auto page = get_page(wiki, page_id);  // a second connection while the first is held
  if (page) root.block.content = std::move(page->title);

  BlocksById blocks;
  ChildrenByParent children;
  blocks.reserve(rows->size());
  for (Block& block : *rows) {
    children[block.parent_id].push_back(block.id);
    // Both copies of the id are made before the block that holds it is moved into the map.
    std::string id = block.id;
    blocks.insert_or_assign(std::move(id), std::move(block));
  }
  for (auto& [key, ids] : children) {
    if (ids.size() < 2) continue;
    // The comparison looks positions up in `blocks`, so sorting must come before build_block_tree
    // empties the map; afterwards the ids would count as position 0. Being stable, the sort keeps
    // query order for equal positions.
    std::stable_sort(ids.begin(), ids.end(),
                     [&](const std::string& a, const std::string& b) { return block_position_less(a, b, blocks); });
  }
  root.children = build_block_tree(std::nullopt, blocks, children);
  return root;
}

void walk_block_tree(const BlockTreeNode& root,
                     const std::function<void(size_t depth, const BlockTreeNode& node)>& visit) {
  struct Frame {
    const BlockTreeNode* node;
    size_t next = 0;
  };
  std::vector<Frame> stack{{&root}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const BlockTreeNode& child = frame.node->children[frame.next++];
    // The stack holds one frame per open ancestor, so its size is the depth: 1 while only the root
    // is open, 2 inside one of its children.
    visit(stack.size(), child);
    // `child` refers into the tree and not into the stack, so it survives the push; `frame` may
    // not.
    stack.push_back(Frame{&child});
  }
}

}  // namespace core::index::query
