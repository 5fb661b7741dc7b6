/*
 * Runs wiki_stats against fixture indexes filled by hand, with SQL updates setting the flags that
 * the fixture helpers do not set here. The cases cover an empty index, a mixed one with
 * hand-counted totals, and a schema damaged step by step to separate the counts that fall back to
 * 0 from those that fail the call.
 */
#include "core/index/query/stats.h"

#include <gtest/gtest.h>

#include "core/index/query/query_test_util.h"

namespace core::index::query {
namespace {

using base::WikiError;
using records::WikiStats;
using test_util::IndexFixture;

// Flattens the struct so that one comparison covers all ten fields; the expected vectors below
// follow this order.
std::vector<uint32_t> counts(const WikiStats& s) {
  return {s.pages, s.blocks, s.refs, s.dead_refs, s.unanchored_pages, s.daily, s.concepts, s.sources, s.generic, s.raw};
}

TEST(WikiStats, EmptyIndexGivesTenZeros) {
  IndexFixture fx;
  auto stats = wiki_stats(fx.wiki());
  ASSERT_TRUE(stats) << stats.error().message();
  EXPECT_EQ(counts(*stats), std::vector<uint32_t>(10, 0));
}

TEST(WikiStats, CountsPagesByKindAndUnresolvedReferences) {
  IndexFixture fx;
  fx.add_page({.id = "daily/1.md", .title = "1", .kind = "daily"});
  fx.add_page({.id = "daily/2.md", .title = "2", .kind = "daily"});
  fx.add_page({.id = "concepts/c.md", .title = "c", .kind = "concept"});
  fx.add_page({.id = "top.md", .title = "top"});                        // no kind: pages only
  fx.add_page({.id = "pages/odd.md", .title = "odd", .kind = "Page"});  // kinds compare exactly
  fx.exec("UPDATE pages SET has_unanchored_blocks = 1 WHERE id IN ('daily/1.md', 'top.md')");
  fx.add_block({.id = "b-1", .page_id = "top.md"});
  fx.add_block({.id = "b-2", .page_id = "top.md", .position = 1});
  fx.add_ref("b-1", "t", "tag", "#t");
  fx.add_ref("b-1", "Gone", "page_link", "[[Gone]]");
  fx.add_ref("b-2", "u", "tag", "#u");
  // Only the two tag references become resolved, which leaves [[Gone]] as the single dead one.
  fx.exec("UPDATE refs SET resolved = 1 WHERE kind = 'tag'");

  auto stats = wiki_stats(fx.wiki());
  ASSERT_TRUE(stats) << stats.error().message();
  // The kind counts add up to 3 for 5 pages: top.md has no kind and "Page" matches no kind text,
  // so both appear in the page total alone.
  EXPECT_EQ(counts(*stats), (std::vector<uint32_t>{5, 2, 3, 1, 2, 2, 1, 0, 0, 0}));

  fx.exec("UPDATE refs SET resolved = 1");
  EXPECT_EQ(wiki_stats(fx.wiki())->dead_refs, 0u);
}

TEST(WikiStats, LaterCountsFailToZeroButTheFirstThreeFailTheCall) {
  IndexFixture fx;
  fx.add_page({.id = "daily/1.md", .title = "1", .kind = "daily"});
  // SQLite refuses to drop a column that an index still uses, so the index has to go first.
  fx.exec("DROP INDEX idx_pages_kind");
  fx.exec("ALTER TABLE pages DROP COLUMN kind");
  fx.exec("ALTER TABLE pages DROP COLUMN has_unanchored_blocks");
  auto stats = wiki_stats(fx.wiki());
  ASSERT_TRUE(stats) << stats.error().message();
  EXPECT_EQ(counts(*stats), (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  {
    auto conn = fx.wiki().pool().checkout();
    ASSERT_TRUE(conn);
    EXPECT_EQ(count_pages_of_kind(**conn, "daily"), 0);
  }

  // Without the table the third total cannot be taken, and this time the error reaches the caller.
  fx.exec("ALTER TABLE refs RENAME TO refs_gone");
  stats = wiki_stats(fx.wiki());
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().kind, WikiError::Kind::Sql);
  EXPECT_EQ(stats.error().text, "no such table: refs");
}

}  // namespace
}  // namespace core::index::query
