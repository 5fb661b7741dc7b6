/*
 * Pins the JSON text of a block outline: first a lone root with default fields in the pretty form,
 * then a small tree in the compact form, where only the nesting and order of the nodes are at
 * stake.
 */
#include "core/records/block_tree.h"

#include <gtest/gtest.h>

namespace core::records {
namespace {

// Unset optional fields are written as null and empty lists as [], not left out. The key
// "children" appears twice: the inner one belongs to the block, the outer one to the tree node.
TEST(BlockTreeNodeJsonTest, RootOfAPageNotInTheIndex) {
  BlockTreeNode root;
  root.block.page_id = "pages/missing.md";
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_block_tree_node(w, root);
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"block\": {\n"
            "    \"id\": \"\",\n"
            "    \"page_id\": \"pages/missing.md\",\n"
            "    \"parent_id\": null,\n"
            "    \"position\": 0,\n"
            "    \"depth\": 0,\n"
            "    \"kind\": \"paragraph\",\n"
            "    \"heading_level\": null,\n"
            "    \"code_lang\": null,\n"
            "    \"media_path\": null,\n"
            "    \"content\": \"\",\n"
            "    \"src_line\": 0,\n"
            "    \"created_at\": 0,\n"
            "    \"updated_at\": 0,\n"
            "    \"children\": [],\n"
            "    \"properties\": [],\n"
            "    \"refs\": [],\n"
            "    \"meta\": null\n"
            "  },\n"
            "  \"children\": []\n"
            "}");
}

TEST(BlockTreeNodeJsonTest, ChildrenNestInOrder) {
  auto node = [](std::string id) {
    BlockTreeNode n;
    n.block.id = std::move(id);
    return n;
  };
  BlockTreeNode root = node("");
  BlockTreeNode first = node("b-1");
  // An initializer list copies its elements, so first must have its own child before it is copied
  // into root.children.
  first.children = {node("b-2")};
  root.children = {first, node("b-3")};
  // The expected block text comes from the same serializer, so a new Block field does not break
  // this test.
  auto block_json = [&](const std::string& id) { return to_json_string(node(id).block, json::JsonStyle::Compact); };
  EXPECT_EQ(to_json_string(root, json::JsonStyle::Compact),
            R"({"block":)" + block_json("") + R"(,"children":[{"block":)" + block_json("b-1") +
                R"(,"children":[{"block":)" + block_json("b-2") + R"(,"children":[]}]},{"block":)" + block_json("b-3") +
                R"(,"children":[]}]})");
}

}  // namespace
}  // namespace core::records
