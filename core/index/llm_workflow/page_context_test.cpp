/*
 * Checks excerpts, page records and tag ranking, first on hand-built block trees and then on pages
 * indexed through a fixture. The tree tests need no index: node() builds the outline that
 * page_text_excerpt walks. The fixture tests read pages back through list_pages and compare the
 * heading with what page_outline returns from the same index. A starved index provides the failing
 * read, which load_page_context absorbs and top_tags reports as an error.
 */
#include "core/index/llm_workflow/page_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/index/query/lookups.h"
#include "core/index/query/outline.h"
#include "core/index/query/query_test_util.h"

namespace core::index::llm_workflow {
namespace {

using records::BlockTreeNode;
using test_util::IndexFixture;

BlockTreeNode node(std::string content, std::vector<BlockTreeNode> children = {}) {
  BlockTreeNode n;
  n.block.content = std::move(content);
  n.children = std::move(children);
  return n;
}

TEST(PageTextExcerptTest, TitleThenBlockTextsJoinedAndCut) {
  // Blank blocks add neither a text nor a separator, so no " / " trails the title.
  EXPECT_EQ(page_text_excerpt(node("Title", {node("  "), node("\n")}), 700), "Title");
  EXPECT_EQ(page_text_excerpt(node("", {node(" one "), node("two")}), 700), "one / two");
  // "Title / abcdef" has 14 characters and the first 10 are 5 of the title, 3 of the separator and
  // "ab"; the marker comes on top of the limit.
  EXPECT_EQ(page_text_excerpt(node("Title", {node("abcdef")}), 10), "Title / ab\n\n[truncated]");
}

TEST(PageTextExcerptTest, StopsAfterTheChildDuringWhichTheEighthTextCame) {
  // Root and six siblings give 7 texts; the seventh sibling's subtree adds
  // its own text (8th), its first child, that child's first child (the
  // descent goes on), and then the walk leaves the remaining children.
  std::vector<BlockTreeNode> children;
  for (int i = 1; i <= 6; ++i) children.push_back(node("s" + std::to_string(i)));
  children.push_back(node("s7", {node("c1", {node("g1"), node("g2")}), node("c2")}));
  children.push_back(node("s8"));
  // Ten texts come out: s7 is the eighth, c1 the ninth and g1 the tenth. The siblings g2, c2 and
  // s8 are left out, one at each level of the way back up.
  EXPECT_EQ(page_text_excerpt(node("T", children), 700), "T / s1 / s2 / s3 / s4 / s5 / s6 / s7 / c1 / g1");
}

TEST(PageTextExcerptTest, DeepOutlineNeedsNoRecursion) {
  BlockTreeNode root = node("T");
  // Each children vector on the chain gets exactly one element, so no later push_back moves a node
  // that tip points to.
  BlockTreeNode* tip = &root;
  for (int i = 0; i < 50000; ++i) {
    tip->children.push_back(node("x"));
    tip = &tip->children.back();
  }
  EXPECT_EQ(page_text_excerpt(root, 5), "T / x\n\n[truncated]");
  // Take the chain apart from the top: the record's destructor recurses.
  while (!root.children.empty()) {
    // The child is moved out first because assigning to root.children destroys the element it came
    // from. It then gives its own children away, so its destructor has nothing to descend into.
    BlockTreeNode child = std::move(root.children.front());
    root.children = std::move(child.children);
  }
}

class PageContextTest : public ::testing::Test, public IndexFixture {};

TEST_F(PageContextTest, ContextOfAPageFromItsOutline) {
  index_page("concepts/attention.md", "# Attention\n\nText about attention.\n\n# Second\n");
  index_page("notes/loose.md", "- item\n  # Nested title\n");
  auto pages = query::list_pages(wiki());
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 2u);

  // Relies on list_pages returning the page under concepts before the one under notes.
  PageContext attention = load_page_context(wiki(), (*pages)[0]);
  EXPECT_EQ(attention.id, "concepts/attention.md");
  EXPECT_EQ(attention.title, "Attention");
  EXPECT_EQ(attention.kind, "concept");
  // "Attention" appears twice, once as the root's title and once as the text of the heading block.
  EXPECT_EQ(attention.excerpt, "Attention / Attention / Text about attention. / Second");
  auto outline = query::page_outline(wiki(), "concepts/attention.md");
  ASSERT_TRUE(outline);
  EXPECT_EQ(attention.heading_block_id, outline->children.front().block.id);

  // No kind, and a level-1 heading nested under a list item does not count.
  PageContext loose = load_page_context(wiki(), (*pages)[1]);
  EXPECT_EQ(loose.kind, "page");
  EXPECT_EQ(loose.heading_block_id, std::nullopt);
}

TEST_F(PageContextTest, PageWhoseOutlineFailsHasNoExcerptNorHeading) {
  test_util::StarvedIndex starved;
  records::Page page;
  page.id = "pages/a.md";
  page.title = "A";
  PageContext context = load_page_context(starved.wiki(), page);
  // The kind falls back to "page" because the record was given none; id and title survive since
  // they come from the record, not from the outline.
  EXPECT_EQ(context, (PageContext{"pages/a.md", "A", "page", "", std::nullopt}));
}

TEST_F(PageContextTest, TopTagsMostUsedFirstThenByText) {
  add_page({"p.md", "P"});
  add_block({"b1", "p.md"});
  for (auto [target, count] : {std::pair{"zeta", 2}, {"alpha", 2}, {"beta", 3}, {"gamma", 1}}) {
    // zeta goes in before alpha with the same count of 2, so the expected order cannot come from
    // insertion order.
    for (int i = 0; i < count; ++i) add_ref("b1", target, "tag", "#" + std::string(target));
  }
  add_ref("b1", "beta", "page_link", "[[beta]]");  // not a tag
  EXPECT_EQ(top_tags(wiki(), 50), (std::vector<std::string>{"beta", "alpha", "zeta", "gamma"}));
  EXPECT_EQ(top_tags(wiki(), 2), (std::vector<std::string>{"beta", "alpha"}));
  // A limit of zero is a success with an empty list, distinct from the failure below.
  EXPECT_EQ(top_tags(wiki(), 0), (std::vector<std::string>{}));

  test_util::StarvedIndex starved;
  auto failed = top_tags(starved.wiki(), 5);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, base::WikiError::Kind::Pool);
}

}  // namespace
}  // namespace core::index::llm_workflow
