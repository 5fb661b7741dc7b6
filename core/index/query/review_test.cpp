/*
 * Checks the review states of blocks and pages and the review queue against real index rows. Each
 * database test builds its own IndexFixture, inserts pages, blocks and verification texts by plain
 * SQL, and only then calls the query under test. The texts include ones outside the known states,
 * to pin down that matching is exact and that odd values pass through. The last test uses an index
 * that has no connection to give, to check the error path.
 */
#include "core/index/query/review.h"

#include <gtest/gtest.h>

#include "core/index/query/query_test_util.h"
#include "core/index/temp_index_test_util.h"

namespace core::index::query {
namespace {

using records::Block;
using test_util::BlockRow;
using test_util::ids_of;
using test_util::IndexFixture;
using test_util::PageRow;

TEST(BlockVerification, StoredTextPassesThroughAndMissingRowIsUnreviewed) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.add_block({.id = "b-plain", .page_id = "pages/a.md"});
  fx.add_block({.id = "b-flag", .page_id = "pages/a.md", .position = 1});
  fx.add_block({.id = "b-odd", .page_id = "pages/a.md", .position = 2});
  fx.set_verification("b-flag", "flagged");
  fx.set_verification("b-odd", "Needs Work");

  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  const std::pair<std::string, std::string> cases[] = {
      {"b-plain", "unreviewed"}, {"b-flag", "flagged"}, {"b-odd", "Needs Work"}, {"b-nowhere", "unreviewed"}};
  // One cache serves all the lookups, so a row or a bound id left over from the previous block
  // would show up as a wrong answer. The ids with and without a row alternate for the same reason.
  sqlite::StatementCache cache(**conn);
  for (const auto& [id, want] : cases) {
    EXPECT_EQ(block_verification(**conn, id).value(), want) << id;
    EXPECT_EQ(block_verification(cache, id).value(), want) << id << " (cached)";
  }
}

TEST(ReviewRisk, OnlyFlaggedAndRejectedExactly) {
  EXPECT_TRUE(review_risk("flagged"));
  EXPECT_TRUE(review_risk("rejected"));
  // Case and trailing spaces count: "Flagged" and "rejected " are near misses that must not be
  // taken for a risk.
  for (std::string_view text : {"unreviewed", "approved", "Flagged", "rejected ", "", "weird"}) {
    EXPECT_FALSE(review_risk(text)) << text;
  }
}

TEST(PageVerification, PrecedenceFlaggedRejectedUnreviewedApproved) {
  IndexFixture fx;
  struct Case {
    std::string page;
    std::vector<std::optional<std::string>> states;  // one block per entry; none = no provenance row
    std::string want;
  };
  // In p/flag-rej.md the rejected block comes first, so the result shows that the precedence of
  // states decides and not the order of blocks. In p/odd.md "Flagged" matches none of the counts,
  // which leaves the page approved.
  const std::vector<Case> cases = {
      {"p/flag.md", {"approved", "flagged", "approved"}, "flagged"},
      {"p/flag-rej.md", {"rejected", "flagged"}, "flagged"},
      {"p/rej.md", {"rejected", "unreviewed"}, "rejected"},
      {"p/norow.md", {std::nullopt}, "unreviewed"},
      {"p/unrev.md", {"approved", "unreviewed"}, "unreviewed"},
      {"p/appr.md", {"approved", "approved"}, "approved"},
      {"p/odd.md", {"approved", "Flagged"}, "approved"},
      {"p/empty.md", {}, "approved"},
  };
  for (const Case& c : cases) {
    fx.add_page({.id = c.page, .title = c.page});
    for (size_t i = 0; i < c.states.size(); ++i) {
      // Block ids carry the page id, as in "p/rej.md#1", so they stay unique across the cases.
      std::string id = c.page + "#" + std::to_string(i);
      fx.add_block({.id = id, .page_id = c.page, .position = static_cast<int64_t>(i)});
      if (c.states[i]) fx.set_verification(id, *c.states[i]);
    }
  }
  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  for (const Case& c : cases) EXPECT_EQ(page_verification(**conn, c.page).value(), c.want) << c.page;
  // An id that names no page has no blocks to count, so it ends like an empty page.
  EXPECT_EQ(page_verification(**conn, "p/missing.md").value(), "approved");
}

TEST(ReviewQueue, EmptyIndexGivesEmptyQueueForEveryStatus) {
  IndexFixture fx;
  // The empty text is a status that is present, so it is looked up as a stored text and does not
  // mean "all blocks".
  for (const std::optional<std::string>& status :
       {std::optional<std::string>(), std::optional<std::string>("unreviewed"), std::optional<std::string>("flagged"),
        std::optional<std::string>("")}) {
    auto queue = review_queue(fx.wiki(), status);
    ASSERT_TRUE(queue) << queue.error().message();
    EXPECT_TRUE(queue->empty());
  }
}

TEST(ReviewQueue, StatusSelectsBlocksNewestFirst) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  // updated_at decides the order: the larger, the earlier.
  const std::vector<std::pair<std::string, std::optional<std::string>>> blocks = {
      {"b-norow", std::nullopt}, {"b-unrev", "unreviewed"}, {"b-appr", "approved"},
      {"b-flag", "flagged"},     {"b-rej", "rejected"},     {"b-odd", "weird"},
  };
  // updated_at runs from 100 for b-norow to 105 for b-odd, so every expected list is in reverse
  // order of insertion.
  for (size_t i = 0; i < blocks.size(); ++i) {
    fx.add_block({.id = blocks[i].first,
                  .page_id = "pages/a.md",
                  .position = static_cast<int64_t>(i),
                  .updated_at = static_cast<int64_t>(100 + i)});
    if (blocks[i].second) fx.set_verification(blocks[i].first, *blocks[i].second);
  }
  // Without a status only b-appr is left out; b-odd stays in, since its text is not "approved".
  // "Unreviewed" with a capital is compared as a stored text, so it does not pick up b-norow
  // either.
  const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
      {std::nullopt, {"b-odd", "b-rej", "b-flag", "b-unrev", "b-norow"}},
      {"unreviewed", {"b-unrev", "b-norow"}},
      {"approved", {"b-appr"}},
      {"flagged", {"b-flag"}},
      {"rejected", {"b-rej"}},
      {"weird", {"b-odd"}},
      {"Unreviewed", {}},
      {"FLAGGED", {}},
      {"", {}},
  };
  for (const auto& [status, want] : cases) {
    auto queue = review_queue(fx.wiki(), status);
    ASSERT_TRUE(queue) << queue.error().message();
    EXPECT_EQ(ids_of(*queue), want) << status.value_or("(absent)");
  }
}

TEST(ReviewQueue, CapsAtTwoHundredNewest) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  // The recursion yields i from 0 to 204, which makes 205 blocks with updated_at equal to i. None
  // has a block_meta row, so all of them are waiting for review. The newest 200 are 204 down to 5,
  // hence b-204 first and b-005 last.
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 204) "
      "INSERT INTO blocks (id, page_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "SELECT printf('b-%03d', i), 'pages/a.md', i, 0, 'paragraph', 'x', 1, 0, i FROM n");
  auto queue = review_queue(fx.wiki(), std::nullopt);
  ASSERT_TRUE(queue) << queue.error().message();
  // Comparing with the constant also ties it to the limit written in the SQL text. The assertion
  // stops the test before front and back could be called on an empty list.
  ASSERT_EQ(queue->size(), kReviewQueueLimit);
  EXPECT_EQ(queue->front().id, "b-204");
  EXPECT_EQ(queue->back().id, "b-005");
}

TEST(ReviewQueue, BlocksCarryPropertiesRefsAndMetaButNoChildren) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  fx.add_block({.id = "b-parent", .page_id = "pages/a.md", .kind = "list_item", .content = "item #x", .updated_at = 9});
  // The child has no verification row, so the "flagged" queue lists the parent alone. It exists to
  // show that the parent comes back with an empty children list even though it has a child.
  fx.add_block({.id = "b-child", .page_id = "pages/a.md", .parent_id = "b-parent", .depth = 1, .updated_at = 1});
  fx.add_property("b-parent", "status", "open");
  fx.add_ref("b-parent", "x", "tag", "#x");
  fx.set_verification("b-parent", "flagged");

  auto queue = review_queue(fx.wiki(), "flagged");
  ASSERT_TRUE(queue) << queue.error().message();
  ASSERT_EQ(queue->size(), 1u);
  const Block& b = queue->front();
  EXPECT_EQ(b.content, "item #x");
  EXPECT_EQ(b.properties, (std::vector<records::json::StringPair>{{"status", "open"}}));
  ASSERT_EQ(b.refs.size(), 1u);
  EXPECT_EQ(b.refs[0].target, "x");
  ASSERT_TRUE(b.meta);
  EXPECT_EQ(b.meta->verification, records::VerificationStatus::Flagged);
  EXPECT_TRUE(b.children.empty());
  // Every pooled connection must be idle again, so neither the one that listed the ids nor the one
  // that loaded the blocks is still held.
  EXPECT_EQ(fx.wiki().pool().idle_count(), fx.wiki().pool().size());
}

// A failed checkout must reach the caller as a Pool error and not look like an empty queue.
TEST(ReviewQueue, NoConnectionIsPoolError) {
  test_util::StarvedIndex starved;
  auto queue = review_queue(starved.wiki(), std::nullopt);
  ASSERT_FALSE(queue);
  EXPECT_EQ(queue.error().kind, base::WikiError::Kind::Pool);
}

}  // namespace
}  // namespace core::index::query
