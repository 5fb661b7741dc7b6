// The lookups, the search and the review queue over pages that went through
// the real indexer, so that the rows they read are the ones the parser and
// indexer write.

#include <algorithm>

#include <gtest/gtest.h>

#include "core/index/query/lookups.h"
#include "core/index/query/query_test_util.h"
#include "core/index/query/review.h"
#include "core/index/query/search.h"
#include "core/test_support/worked_example.h"

namespace core::index::query {
namespace {

using records::Block;
using records::BlockKind;
using test_util::IndexFixture;

// The paragraph holds four references: a block reference to b-Km33Pr44 on the demo page, a page
// link back to Demo and two tags. The owner line follows after a blank line and still counts as a
// property of that paragraph, which the search test relies on.
constexpr std::string_view kOtherPage =
    "# Other\n"
    "\n"
    "See ((b-Km33Pr44)) and [[Demo]] with #tag and #topic.\n"
    "\n"
    "owner:: alice\n";

// Takes one level only and keeps the order, so comparing the result also checks sibling order.
// Deeper levels need a call of their own.
std::vector<std::string> contents_of(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& b : blocks) out.push_back(b.content);
  return out;
}

// GoogleTest builds a new fixture for each test, so a state set in one test never reaches another.
class IndexedQueriesTest : public ::testing::Test {
 protected:
  // The two pages link to each other, so the demo page is indexed while the page its [[Other]]
  // names is not there yet.
  void SetUp() override {
    fx.index_page("pages/demo.md", test_support::kWorkedExamplePage);
    fx.index_page("pages/other.md", kOtherPage);
  }
  IndexFixture fx;
};

TEST_F(IndexedQueriesTest, PagesAndBlockTree) {
  auto pages = list_pages(fx.wiki());
  ASSERT_TRUE(pages) << pages.error().message();
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_EQ((*pages)[0].id, "pages/demo.md");
  EXPECT_EQ((*pages)[0].title, "Demo");
  EXPECT_EQ((*pages)[0].kind, records::PageKind::Page);
  EXPECT_EQ((*pages)[1].id, "pages/other.md");

  // Passing true loads the whole subtree, not just direct children: the checks below walk from
  // Intro through Details and "item one" to "nested item".
  auto intro = get_block(fx.wiki(), "b-Qx11Wz22", true);
  ASSERT_TRUE(intro) << intro.error().message();
  EXPECT_EQ(intro->content, "Intro");
  ASSERT_EQ(contents_of(intro->children),
            (std::vector<std::string>{"First paragraph with [[Other]] and #tag.", "Details"}));
  const Block& details = intro->children[1];
  EXPECT_EQ(contents_of(details.children),
            (std::vector<std::string>{"item one", "item two", "quoted text", "select 1;"}));
  EXPECT_EQ(contents_of(details.children[0].children), std::vector<std::string>{"nested item"});
  EXPECT_TRUE(details.children[0].refs.empty());

  auto code = get_block(fx.wiki(), "b-Km33Pr44", false);
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_EQ(code->kind, BlockKind::Code);
  EXPECT_EQ(code->code_lang, "sql");
  EXPECT_EQ(code->src_line, 17u);
  EXPECT_TRUE(code->children.empty());
}

TEST_F(IndexedQueriesTest, SearchOverIndexedRows) {
  auto first = search_wiki(fx.wiki(), {.query = "first paragraph"});
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->blocks.size(), 1u);
  const records::BlockHit& hit = first->blocks[0];
  EXPECT_EQ(hit.page_title, "Demo");
  EXPECT_EQ(hit.page_kind, "page");
  EXPECT_EQ(hit.refs_count, 2u);
  EXPECT_EQ(hit.src_line, 7u);
  EXPECT_FALSE(hit.parent_heading) << "first child of its heading: position 0";
  EXPECT_EQ(hit.verification, "unreviewed");

  // No query text here, so the tag alone selects the blocks. The order of the hits is not under
  // test, hence the sort.
  auto tagged = search_wiki(fx.wiki(), {.tags = {"tag"}});
  ASSERT_TRUE(tagged) << tagged.error().message();
  std::vector<std::string> contents;
  for (const auto& h : tagged->blocks) contents.push_back(h.block.content);
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"First paragraph with [[Other]] and #tag.",
                                                "See ((b-Km33Pr44)) and [[Demo]] with #tag and #topic."}));
  EXPECT_TRUE(tagged->pages.empty());

  // Text and property must hold for the same block: "see" matches the paragraph's content, and
  // owner = alice comes from the line below it.
  auto owned = search_wiki(fx.wiki(), {.query = "see", .property_key = "owner", .property_value = "alice"});
  ASSERT_TRUE(owned) << owned.error().message();
  ASSERT_EQ(owned->blocks.size(), 1u);
  EXPECT_EQ(owned->blocks[0].props_count, 1u);

  auto nested = search_wiki(fx.wiki(), {.query = "nested", .block_kind = BlockKind::ListItem});
  ASSERT_TRUE(nested) << nested.error().message();
  ASSERT_EQ(nested->blocks.size(), 1u);
  // Depth counts from 0 at the top: Intro 0, Details 1, "item one" 2, "nested item" 3.
  EXPECT_EQ(nested->blocks[0].block.depth, 3u);

  // The quotes and the bracket have to be searched for as text, not read as query syntax. With
  // blocks switched off, only pages can match.
  auto by_frontmatter = search_wiki(fx.wiki(), {.query = "\"b\"]", .include_blocks = false});
  ASSERT_TRUE(by_frontmatter) << by_frontmatter.error().message();
  ASSERT_EQ(by_frontmatter->pages.size(), 1u);
  EXPECT_EQ(by_frontmatter->pages[0].id, "pages/demo.md");
}

TEST_F(IndexedQueriesTest, ReviewStatesAndQueue) {
  auto all = review_queue(fx.wiki(), std::nullopt);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->size(), 11u);

  fx.set_verification("b-Km33Pr44", "rejected");
  auto rejected = review_queue(fx.wiki(), "rejected");
  ASSERT_TRUE(rejected) << rejected.error().message();
  ASSERT_EQ(rejected->size(), 1u);
  EXPECT_EQ(rejected->front().id, "b-Km33Pr44");
  // The other page refers to this block, yet refs is empty: it lists the references a block makes,
  // not those that point to it.
  ASSERT_EQ(rejected->front().refs.size(), 0u);
  // Without a state the queue does not filter, so the rejected block is still counted.
  EXPECT_EQ(review_queue(fx.wiki(), std::nullopt)->size(), 11u);

  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  // One rejected block is enough to make its whole page read as rejected, while the other page
  // keeps its own state.
  EXPECT_EQ(page_verification(**conn, "pages/demo.md").value(), "rejected");
  EXPECT_EQ(page_verification(**conn, "pages/other.md").value(), "unreviewed");
  EXPECT_EQ(block_verification(**conn, "b-Km33Pr44").value(), "rejected");
}

}  // namespace
}  // namespace core::index::query
