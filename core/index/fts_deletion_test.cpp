/*
 * Checks that the full-text table stays in step with the blocks table while pages are indexed,
 * rewritten and removed. The first test drives whole page files through index_page_file and
 * compares the two tables after each rewrite and after the removal. The second calls
 * delete_fts_rows_by_title directly, for sets it must decline.
 */
#include "core/index/fts_deletion.h"

#include <string>

#include <gtest/gtest.h>

#include "core/index/index_page.h"
#include "core/index/indexing_test_util.h"

namespace core::index {
namespace {

using test_util::Rows;
using test_util::WikiFixture;

constexpr const char* kFtsSql = "SELECT block_id, page_id, content FROM fts ORDER BY block_id";
constexpr const char* kBlocksSql = "SELECT id, page_id, content FROM blocks ORDER BY id";

// Rewriting a page leaves exactly one full-text row per block, whatever its
// title: one shared by other titles, one with quotes, one without any token.
TEST(DeleteFtsRowsByTitle, RewritesKeepOneRowPerBlock) {
  WikiFixture wiki;
  // The first two titles share a word, so a phrase match on "Attention" finds rows of both pages
  // and the page id must separate them.
  const char* pages[][2] = {
      {"pages/a.md", "# Attention ^b-attnhead\n\nOne ^b-attnbody\n"},
      {"pages/b.md", "# Attention Again ^b-againhea\n\nTwo\n"},
      {"pages/c.md", "---\ntitle: 'Say \"hi\" now'\n---\nThree\n\nFour\n"},
      {"pages/d.md", "---\ntitle: '--'\n---\nFive\n"},
  };
  for (const auto& [page, text] : pages) {
    wiki.write(page, text);
    ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path(page)));
  }
  for (const auto& [page, text] : pages) {
    // The added paragraph changes the content hash; with the same text index_page_file would
    // return unchanged and rewrite nothing.
    wiki.write(page, std::string(text) + "\nAdded\n");
    ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path(page))) << page;
    EXPECT_EQ(wiki.rows(kFtsSql), wiki.rows(kBlocksSql)) << page;
  }
  wiki.remove("pages/a.md");
  ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path("pages/a.md")));
  EXPECT_EQ(wiki.rows(kFtsSql), wiki.rows(kBlocksSql));
}

TEST(DeleteFtsRowsByTitle, LeavesLargeSetsToTheScan) {
  WikiFixture wiki;
  auto conn = wiki.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  auto many = delete_fts_rows_by_title(**conn, R"(["a.md","b.md","c.md","d.md","e.md"])");
  ASSERT_TRUE(many);
  EXPECT_FALSE(*many);
  // An id without a page row gives a null title, which yields false rather than an error.
  auto none = delete_fts_rows_by_title(**conn, R"(["pages/none.md"])");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace core::index
