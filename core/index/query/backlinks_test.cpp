/*
 * Checks list_backlinks against a small index holding one page and one block, to which each test
 * adds references before querying. Results are sorted by raw text before they are compared, since
 * row order is not fixed. The tests cover which targets match, what a backlink carries from its
 * block and page, and how a row that cannot be read ends the call.
 */
#include "core/index/query/backlinks.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/index/query/query_test_util.h"

namespace core::index::query {
namespace {

using base::WikiError;
using records::Backlink;
using records::RefKind;
using test_util::IndexFixture;

// The stored targets of the backlinks, sorted (the query fixes no order).
std::vector<std::string> raw_texts(const std::vector<Backlink>& links) {
  std::vector<std::string> out;
  for (const Backlink& link : links) out.push_back(link.raw_text);
  std::sort(out.begin(), out.end());
  return out;
}

class Backlinks : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_.add_page({.id = "pages/src.md", .title = "Source Page"});
    fx_.add_block({.id = "b-src", .page_id = "pages/src.md", .kind = "list_item", .content = "links", .src_line = 7});
  }
  // One reference per target; its raw text is the target itself.
  void refs_to(std::initializer_list<std::string_view> targets) {
    // The raw text repeats the target, so the raw texts a query returns show directly which
    // targets matched.
    for (std::string_view t : targets) fx_.add_ref("b-src", t, "page_link", t);
  }
  std::vector<std::string> query(std::string_view target) {
    auto links = list_backlinks(fx_.wiki(), target);
    EXPECT_TRUE(links) << links.error().message();
    // A failed query has already been recorded above; the empty list lets the test go on without
    // reading a missing value.
    return raw_texts(links.value_or(std::vector<Backlink>{}));
  }
  IndexFixture fx_;
};

TEST_F(Backlinks, MatchesEqualTargetOrHashSuffixUnderLikeRules) {
  refs_to({"Intro", "guide.md#Intro", "guide#intro", "intro", "Introduction", "x#Intro#y", "a#b#Intro", "x#aXb",
           "x#a_b", "p#50%", "p#500", "q#5", "", "tail#"});
  // Equality minds letter case but the "#" suffix test does not, so "Intro" finds "guide#intro"
  // and not the bare "intro". In "a_b" the underscore matches the X of "x#aXb", and "50%" becomes
  // "%#50%", which also takes "p#500". An empty target leaves the pattern "%#", matching "tail#",
  // while equality finds the empty target.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Intro", {"Intro", "a#b#Intro", "guide#intro", "guide.md#Intro"}},
      {"intro", {"a#b#Intro", "guide#intro", "guide.md#Intro", "intro"}},
      {"a_b", {"x#aXb", "x#a_b"}},
      {"50%", {"p#50%", "p#500"}},
      {"", {"", "tail#"}},
      {"nothing", {}},
  };
  for (const auto& [target, want] : cases) {
    std::vector<std::string> sorted = want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(query(target), sorted) << "target «" << target << "»";
  }
}

TEST_F(Backlinks, CarriesTheHoldingBlockPageTitleAndKind) {
  fx_.add_ref("b-src", "pages/t.md#b-target", "block_ref", "((b-target))");
  fx_.add_ref("b-src", "pages/t.md#b-target", "odd_kind", "[[odd]]");
  fx_.add_ref("b-src", "b-target", "embed", "![[b-target]]");
  // Stored so that the empty properties checked below show that only the block's own row is read.
  fx_.add_property("b-src", "k", "v");

  auto links = list_backlinks(fx_.wiki(), "b-target");
  ASSERT_TRUE(links) << links.error().message();
  ASSERT_EQ(links->size(), 3u);  // the same block twice gives two entries (three here)
  // In byte order "!" comes before "(" and "(" before "[", which fixes the positions used below.
  std::sort(links->begin(), links->end(), [](auto& a, auto& b) { return a.raw_text < b.raw_text; });
  EXPECT_EQ(links->at(0).raw_text, "![[b-target]]");
  EXPECT_EQ(links->at(0).kind, RefKind::Embed);
  EXPECT_EQ(links->at(1).raw_text, "((b-target))");
  EXPECT_EQ(links->at(1).kind, RefKind::BlockRef);
  EXPECT_EQ(links->at(2).kind, RefKind::BlockRef);  // a kind text that names no kind
  for (const Backlink& link : *links) {
    EXPECT_EQ(link.page_title, "Source Page");
    EXPECT_EQ(link.src_block.id, "b-src");
    EXPECT_EQ(link.src_block.kind, records::BlockKind::ListItem);
    EXPECT_EQ(link.src_block.src_line, 7u);
    EXPECT_TRUE(link.src_block.properties.empty() && link.src_block.refs.empty() && !link.src_block.meta);
  }
}

TEST_F(Backlinks, AnUnreadableRowFailsTheCall) {
  refs_to({"T"});
  // Text in place of the line number makes the block row unreadable, and one such row fails the
  // whole call instead of being skipped.
  fx_.exec("UPDATE blocks SET src_line = 'seven' WHERE id = 'b-src'");
  auto links = list_backlinks(fx_.wiki(), "T");
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().kind, WikiError::Kind::Sql);
  // The connection goes back to the pool on the error path too.
  EXPECT_EQ(fx_.wiki().pool().idle_count(), fx_.wiki().pool().size());
}

}  // namespace
}  // namespace core::index::query
