/*
 * Checks the page and block lookups against an index that each test fills with its own rows.
 * Damage is done by direct SQL after the normal inserts, mostly by storing a value of the wrong
 * type, and the tests then tell apart lookups that fail, lookups that report not found and lookups
 * that leave the row out. Other tests cover subtree order, a chain 5000 levels deep, parent cycles
 * and an index that has no connection to give.
 */
#include "core/index/query/lookups.h"

#include <gtest/gtest.h>

#include "core/index/query/query_test_util.h"
#include "core/index/temp_index_test_util.h"

namespace core::index::query {
namespace {

using base::WikiError;
using records::Block;
using test_util::BlockRow;
using test_util::ids_of;
using test_util::IndexFixture;
using test_util::PageRow;

TEST(ListPages, EmptyIndexGivesEmptyList) {
  IndexFixture fx;
  auto pages = list_pages(fx.wiki());
  ASSERT_TRUE(pages) << pages.error().message();
  EXPECT_TRUE(pages->empty());
}

TEST(ListPages, ByteOrderOfIdsWithAllFields) {
  IndexFixture fx;
  for (const char* id : {"pages/alpha.md", "daily/a.md", "pages/Omega.md", "concepts/b.md"}) {
    fx.add_page({.id = id, .title = std::string("T ") + id});
  }
  fx.add_page({.id = "sources/s.md", .title = "S", .kind = "source", .frontmatter = R"({"b":1,"a":"x"})"});
  auto pages = list_pages(fx.wiki());
  ASSERT_TRUE(pages) << pages.error().message();
  std::vector<std::string> ids;
  for (const auto& p : *pages) ids.push_back(p.id);
  // Upper case O (0x4F) sorts before lower case a (0x61), so Omega comes before alpha. An order
  // that ignores case would swap the two.
  EXPECT_EQ(ids, (std::vector<std::string>{"concepts/b.md", "daily/a.md", "pages/Omega.md", "pages/alpha.md",
                                           "sources/s.md"}));
  const records::Page& s = pages->back();
  EXPECT_EQ(s.title, "S");
  EXPECT_EQ(s.kind, records::PageKind::Source);
  // The stored text has b before a, yet a is written first: the output does not follow the key
  // order of the source text.
  EXPECT_EQ(records::json::to_json_text(s.frontmatter, records::json::JsonStyle::Compact), R"({"a":"x","b":1})");
  // The test sets neither field, so 10 and 5 are what the fixture stores by itself.
  EXPECT_EQ(s.size_bytes, 10u);
  EXPECT_EQ(s.indexed_at, 5);
}

TEST(ListPages, UnreadableRowFailsWholeListWithSql) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  // The test relies on SQLite accepting text in this column; the failure then comes when the row
  // is converted, not from the update.
  fx.exec("UPDATE pages SET mtime_ns = 'not a number' WHERE id = 'pages/a.md'");
  auto pages = list_pages(fx.wiki());
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().kind, WikiError::Kind::Sql);
}

TEST(GetPage, ExactIdOnly) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A", .kind = "page"});
  auto page = get_page(fx.wiki(), "pages/a.md");
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->title, "A");
  EXPECT_EQ(page->kind, records::PageKind::Page);
  // Near misses of the stored id: another case, no extension, a backslash, a leading space, and
  // finally the page's title.
  for (const char* id : {"Pages/a.md", "pages/a", "pages\\a.md", " pages/a.md", "A"}) {
    auto missing = get_page(fx.wiki(), id);
    ASSERT_FALSE(missing) << id;
    // The message carries the id exactly as asked for, leading space included.
    EXPECT_EQ(missing.error().message(), std::string("page not found: ") + id);
  }
}

TEST(GetPage, UnreadableRowIsPageNotFound) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.exec("UPDATE pages SET indexed_at = 'soon'");
  auto page = get_page(fx.wiki(), "pages/a.md");
  ASSERT_FALSE(page);
  // The same kind of damage gives Sql in list_pages. Here the single-row read has already turned
  // it into none, so the page is reported as not found.
  EXPECT_EQ(page.error(), WikiError::page_not_found("pages/a.md"));
}

TEST(GetBlock, MissingBlockIsBlockNotFound) {
  IndexFixture fx;
  // Children are asked for on purpose: the absent block row must end the lookup before the child
  // query could answer with an empty list.
  auto block = get_block(fx.wiki(), "b-nothere", true);
  ASSERT_FALSE(block);
  EXPECT_EQ(block.error().message(), "block not found: b-nothere");
}

// A page with a small tree and a separate bare block. The two children of b-root are stored in the
// opposite of their position order, so a result in insertion order would be noticed.
class GetBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.add_page({.id = "pages/a.md", .title = "A"});
    // b-root
    //   b-c1 (position 0)
    //     b-g1
    //   b-c0 (position 1, stored first)
    fx.add_block({.id = "b-root", .page_id = "pages/a.md", .kind = "list_item", .content = "root"});
    fx.add_block({.id = "b-c0", .page_id = "pages/a.md", .parent_id = "b-root", .position = 1, .depth = 1});
    fx.add_block({.id = "b-c1", .page_id = "pages/a.md", .parent_id = "b-root", .position = 0, .depth = 1});
    fx.add_block({.id = "b-g1", .page_id = "pages/a.md", .parent_id = "b-c1", .position = 0, .depth = 2});
    fx.add_block({.id = "b-bare", .page_id = "pages/a.md", .position = 1});
    // b-root has these extras to show that they are loaded, b-c1 to show that a descendant comes
    // back without them.
    for (const char* id : {"b-root", "b-c1"}) {
      // zeta is stored before alpha, so stored order and key order differ.
      fx.add_property(id, "zeta", "1");
      fx.add_property(id, "alpha", "2");
      fx.add_ref(id, "x", "tag", "#x");
      fx.set_verification(id, "approved");
    }
  }
  // gtest constructs a new fixture object for each test, so rows damaged by one test do not reach
  // the next.
  IndexFixture fx;
};

TEST_F(GetBlockTest, BareBlockHasEmptyListsAndNoMeta) {
  auto block = get_block(fx.wiki(), "b-bare", true);
  ASSERT_TRUE(block) << block.error().message();
  EXPECT_EQ(block->id, "b-bare");
  EXPECT_EQ(block->page_id, "pages/a.md");
  EXPECT_TRUE(block->properties.empty());
  EXPECT_TRUE(block->refs.empty());
  EXPECT_FALSE(block->meta);
  EXPECT_TRUE(block->children.empty());
}

TEST_F(GetBlockTest, PropertiesInStoredOrderRefsAndMeta) {
  auto block = get_block(fx.wiki(), "b-root", false);
  ASSERT_TRUE(block) << block.error().message();
  EXPECT_EQ(block->kind, records::BlockKind::ListItem);
  EXPECT_EQ(block->properties, (std::vector<records::json::StringPair>{{"zeta", "1"}, {"alpha", "2"}}));
  ASSERT_EQ(block->refs.size(), 1u);
  EXPECT_EQ(block->refs[0].kind, records::RefKind::Tag);
  EXPECT_EQ(block->refs[0].raw_text, "#x");
  ASSERT_TRUE(block->meta);
  EXPECT_EQ(block->meta->verification, records::VerificationStatus::Approved);
  // No time is passed when the verification is set, so 7 is the helper's own value.
  EXPECT_EQ(block->meta->created_at, 7);
  EXPECT_TRUE(block->children.empty()) << "children only on request";
}

TEST_F(GetBlockTest, SubtreeInPositionOrderWithRowFieldsOnly) {
  auto block = get_block(fx.wiki(), "b-root", true);
  ASSERT_TRUE(block) << block.error().message();
  EXPECT_EQ(block->properties.size(), 2u);
  EXPECT_TRUE(block->meta);
  ASSERT_EQ(ids_of(block->children), (std::vector<std::string>{"b-c1", "b-c0"}));
  const Block& c1 = block->children[0];
  EXPECT_EQ(ids_of(c1.children), std::vector<std::string>{"b-g1"});
  // b-c1 does have two properties, a ref and a meta row in the index; they are empty here because
  // the child query reads block rows alone.
  EXPECT_TRUE(c1.properties.empty());
  EXPECT_TRUE(c1.refs.empty());
  EXPECT_FALSE(c1.meta);
  EXPECT_TRUE(block->children[1].children.empty());
  // The pool is full again while the result is still in use, so the lookup has given its
  // connection back.
  EXPECT_EQ(fx.wiki().pool().idle_count(), fx.wiki().pool().size());
}

TEST_F(GetBlockTest, UnreadableRowsAreDroppedAndBadMetaIsAbsent) {
  // A BLOB value cannot be read as text; a text created_at cannot be read as an integer.
  fx.exec("INSERT INTO properties (block_id, key, value) VALUES ('b-root', 'blob', X'00FF')");
  fx.exec("INSERT INTO refs (src_block, target, kind, raw_text, src_offset) VALUES ('b-root', 'y', 'tag', X'01', 0)");
  fx.exec("UPDATE block_meta SET created_at = 'yesterday' WHERE block_id = 'b-root'");
  auto block = get_block(fx.wiki(), "b-root", false);
  ASSERT_TRUE(block) << block.error().message();
  // The BLOB row was a third property. It is left out, and the readable rows keep their order.
  EXPECT_EQ(block->properties, (std::vector<records::json::StringPair>{{"zeta", "1"}, {"alpha", "2"}}));
  EXPECT_EQ(block->refs.size(), 1u);
  EXPECT_FALSE(block->meta);
}

TEST_F(GetBlockTest, UnreadableChildFailsTheSubtreeWithSql) {
  // The damaged row is two levels below b-root, so the error has to come up from a later child
  // query after earlier ones succeeded.
  fx.exec("UPDATE blocks SET src_line = 'x' WHERE id = 'b-g1'");
  auto block = get_block(fx.wiki(), "b-root", true);
  ASSERT_FALSE(block);
  EXPECT_EQ(block.error().kind, WikiError::Kind::Sql);
  // Without children the damaged row is not read, so the same block loads.
  EXPECT_TRUE(get_block(fx.wiki(), "b-root", false));
}

// Walks a chain of single children without recursion; returns its length.
size_t chain_depth(const Block& top) {
  size_t depth = 0;
  const Block* at = &top;
  while (!at->children.empty()) {
    // A fatal ASSERT needs a function that returns void, so this one records the failure and
    // carries on with the first child.
    EXPECT_EQ(at->children.size(), 1u);
    at = &at->children.front();
    ++depth;
  }
  return depth;
}

TEST(LoadChildBlocks, DeepNestingNeedsNoRecursion) {
  IndexFixture fx;
  fx.add_page({.id = "pages/deep.md", .title = "Deep"});
  // The recursive query counts from 0 up to and including this number, which gives 5001 blocks.
  // b-0 is the block looked up, leaving 5000 levels below it.
  constexpr int kDepth = 5000;
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO blocks (id, page_id, parent_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "SELECT 'b-' || i, 'pages/deep.md', CASE WHEN i = 0 THEN NULL ELSE 'b-' || (i - 1) END, 0, i, 'list_item', "
      "'x', i + 1, 0, 0 FROM n",
      static_cast<int64_t>(kDepth));
  auto block = get_block(fx.wiki(), "b-0", true);
  ASSERT_TRUE(block) << block.error().message();
  EXPECT_EQ(chain_depth(*block), static_cast<size_t>(kDepth));
}

TEST(LoadChildBlocks, ParentCycleEndsWithEachBlockPlacedOnce) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.add_block({.id = "b-a", .page_id = "pages/a.md"});
  fx.add_block({.id = "b-b", .page_id = "pages/a.md", .parent_id = "b-a", .depth = 1});
  fx.add_block({.id = "b-c", .page_id = "pages/a.md", .parent_id = "b-b", .depth = 2});
  // The cycle is closed by an update once the three blocks exist, so each insert names a parent
  // that is already stored.
  fx.exec("UPDATE blocks SET parent_id = 'b-c' WHERE id = 'b-a'");  // a -> b -> c -> a
  fx.add_block({.id = "b-self", .page_id = "pages/a.md", .position = 1});
  fx.exec("UPDATE blocks SET parent_id = 'b-self' WHERE id = 'b-self'");

  auto a = get_block(fx.wiki(), "b-a", true);
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_EQ(ids_of(a->children), std::vector<std::string>{"b-b"});
  ASSERT_EQ(ids_of(a->children[0].children), std::vector<std::string>{"b-c"});
  // The child row of b-c is b-a, the block the walk started from. Its id is in the placed set from
  // the beginning, so the branch ends here.
  EXPECT_TRUE(a->children[0].children[0].children.empty());

  auto self = get_block(fx.wiki(), "b-self", true);
  ASSERT_TRUE(self) << self.error().message();
  // The one child row of b-self is b-self itself, which is skipped for the same reason.
  EXPECT_TRUE(self->children.empty());

  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  // Entering the same cycle at b-c gives b-a and then b-b. Which block is left out depends on
  // where the walk starts.
  auto from_c = load_child_blocks(**conn, "b-c");
  ASSERT_TRUE(from_c) << from_c.error().message();
  ASSERT_EQ(ids_of(*from_c), std::vector<std::string>{"b-a"});
  EXPECT_EQ(ids_of((*from_c)[0].children), std::vector<std::string>{"b-b"});
}

TEST(Lookups, NoConnectionIsPoolError) {
  test_util::StarvedIndex starved;
  // The ids used here are not stored anywhere; Pool rather than a not-found error shows that the
  // checkout fails before an id is looked up.
  EXPECT_EQ(list_pages(starved.wiki()).error().kind, WikiError::Kind::Pool);
  EXPECT_EQ(get_page(starved.wiki(), "p").error().kind, WikiError::Kind::Pool);
  EXPECT_EQ(get_block(starved.wiki(), "b", false).error().kind, WikiError::Kind::Pool);
}

}  // namespace
}  // namespace core::index::query
