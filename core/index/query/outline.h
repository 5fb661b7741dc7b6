#pragma once
// The outline of one page: its blocks as a tree under a made-up root that
// stands for the page. Trees of any depth are built and walked without
// recursion.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records/block.h"
#include "core/records/block_tree.h"
#include "core/wiki_index.h"

namespace core::index::query {

// Block id to block, for the blocks of one page.
using BlocksById = std::unordered_map<std::string, records::Block>;
// Parent block id (none for top-level blocks) to the ids of its children.
using ChildrenByParent = std::unordered_map<std::optional<std::string>, std::vector<std::string>>;

// The page's block tree. The root's block is made up: empty id, the page id
// as given, kind paragraph, the page's title as content (empty when get_page
// fails for any reason), every other field zero or absent. Below it, the
// page's blocks whose parent_id is NULL, each with its children, siblings in
// ascending position; blocks are row fields only, with empty children (the
// nesting lives in the tree nodes). Blocks whose parent is not among the
// page's blocks, or whose parent links form a cycle, are left out with
// everything below them. A page id with no blocks and no page row gives a
// bare root, not an error. Holds two pooled connections during the title
// lookup. Fails with Pool, or with Sql when the block statement, a step or a
// row fails.
[[nodiscard]] base::WikiResult<records::BlockTreeNode> page_outline(const WikiIndex& wiki, std::string_view page_id);

// The tree nodes under `parent` (a block id, or none for the top level), in
// the order of its list in `children`, each with its own subtree. Every block
// placed is taken out of `blocks`, so none is placed twice; an id no longer
// in `blocks` is skipped.
[[nodiscard]] std::vector<records::BlockTreeNode> build_block_tree(const std::optional<std::string>& parent,
                                                                   BlocksById& blocks,
                                                                   const ChildrenByParent& children);

// Sibling order: a before b when a's position is smaller; an id that is not in
// `blocks` counts as position 0.
bool block_position_less(const std::string& a, const std::string& b, const BlocksById& blocks);

// Calls `visit(depth, node)` for every node below `root` in tree order (a node
// before its children, children in list order); the root's children have
// depth 1. Iterative, for printers of deep outlines.
void walk_block_tree(const records::BlockTreeNode& root,
                     const std::function<void(size_t depth, const records::BlockTreeNode& node)>& visit);

}  // namespace core::index::query
