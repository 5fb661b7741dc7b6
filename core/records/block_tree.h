#pragma once
// BlockTreeNode: a page outline. The root stands for the page (a made-up
// block carrying the page id and title); its children are the page's
// top-level blocks. Written only (pages outline); field names are JSON keys.

#include <vector>

#include "core/records/block.h"
#include "core/records/record_json.h"

namespace core::records {

struct BlockTreeNode {
  Block block;
  std::vector<BlockTreeNode> children;  // blocks whose parent is this block, by position
};

// serialize_block_tree_node (children written recursively),
// block_tree_node_to_json_value.
LUMARQ_JSON_RECORD_WRITER(BlockTreeNode, block_tree_node)

}  // namespace core::records
