/*
 * Writes, rewrites and removes pages of a temporary wiki through index_page_file and, after each
 * step, compares the resolved flags left in refs with those that resolve_refs then computes for
 * all references. The steps run in order on one wiki, each building on the rows the earlier ones
 * left.
 */
#include "core/index/page_ref_resolution.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/index_page.h"
#include "core/index/indexing_test_util.h"
#include "core/index/ref_resolution.h"

namespace core::index {
namespace {

using test_util::Rows;
using test_util::WikiFixture;

constexpr const char* kFlagsSql = "SELECT id, target, resolved FROM refs ORDER BY id";

// The flags after the page writes equal those a full resolution gives.
void expect_flags_of_full_resolution(const WikiFixture& wiki, const std::string& step) {
  // Read first, because resolve_refs overwrites the same flags in place.
  const Rows incremental = wiki.rows(kFlagsSql);
  {
    auto conn = wiki.wiki().pool().checkout();
    ASSERT_TRUE(conn);
    auto txn = sqlite::Transaction::begin(**conn);
    ASSERT_TRUE(txn);
    ASSERT_TRUE(resolve_refs(**conn));
    // The committed flags are also the next step's starting point, so a mismatch here does not
    // carry into later steps.
    ASSERT_TRUE(txn->commit());
  }
  EXPECT_EQ(incremental, wiki.rows(kFlagsSql)) << step;
}

void index(WikiFixture& wiki, const std::string& page, const std::string& text) {
  wiki.write(page, text);
  auto indexed = index_page_file(wiki.wiki(), wiki.path(page));
  ASSERT_TRUE(indexed) << indexed.error().message();
}

TEST(ResolveRefsForPage, FlagsMatchAFullResolutionAfterEachWrite) {
  WikiFixture wiki;
  // Indexed before its targets exist, so later writes of other pages must change the flags of
  // references held here.
  const std::string links =
      "[[Target Title]] [[target]] [[pages/target]] [[target#Intro]] [[New Title]] ^b-linksln1\n\n"
      "((b-tgtbody1)) [[x#^b-tgtbody1]] ![[target#^b-tgthead1]] ((b-newanch1)) [[Nowhere]] #tag ^b-linksln2\n";
  index(wiki, "pages/links.md", links);
  expect_flags_of_full_resolution(wiki, "links alone");
  index(wiki, "pages/target.md", "# Target Title ^b-tgthead1\n\nBody ^b-tgtbody1\n\nUnanchored\n");
  expect_flags_of_full_resolution(wiki, "target indexed");

  // A reference to the id the index gave an unanchored block: gone at the next parse.
  const std::string loose = wiki.value("SELECT id FROM blocks WHERE content = 'Unanchored'");
  index(wiki, "daily/other.md", "See ((" + loose + ")) ^b-otherot1\n");
  expect_flags_of_full_resolution(wiki, "reference to an unanchored id");

  // Keeps b-tgthead1, drops b-tgtbody1 and adds b-newanch1, so block ids are kept, lost and gained
  // in one write.
  index(wiki, "pages/target.md", "# New Title ^b-tgthead1\n\nBody moved ^b-newanch1\n\nUnanchored\n");
  expect_flags_of_full_resolution(wiki, "title and anchors changed");
  // Checks the value itself, since the comparison would also pass if both resolutions were wrong
  // alike.
  EXPECT_EQ(wiki.value("SELECT resolved FROM refs WHERE target = 'daily/other.md#" + loose + "'"), "0");

  wiki.remove("pages/target.md");
  ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path("pages/target.md")));
  expect_flags_of_full_resolution(wiki, "target removed");

  // The bare name target and the id b-tgtbody1 come back under another page id, while
  // [[pages/target]] still names the removed one.
  index(wiki, "concepts/target.md", "Body ^b-tgtbody1\n");
  expect_flags_of_full_resolution(wiki, "found in another folder");
  index(wiki, "pages/links.md", links + "\nMore [[concepts/target]]\n");
  expect_flags_of_full_resolution(wiki, "links rewritten");
}

}  // namespace
}  // namespace core::index
