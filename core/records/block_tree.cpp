/*
 * Lists the fields of BlockTreeNode in writing order, block before children, and generates its
 * JSON writing functions from that table.
 */
#include "core/records/block_tree.h"

namespace core::records {
namespace {

constexpr auto kBlockTreeNodeTable =
    record_table<BlockTreeNode>("BlockTreeNode", required_field("block", &BlockTreeNode::block),
                                required_field("children", &BlockTreeNode::children));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(BlockTreeNode, block_tree_node, kBlockTreeNodeTable)

}  // namespace core::records
