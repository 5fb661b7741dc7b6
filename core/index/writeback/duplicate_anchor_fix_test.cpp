#include "core/index/writeback/duplicate_anchor_fix.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/base/atomic_file.h"
#include "core/base/read_file.h"
#include "core/index/query/anchor_scan.h"
#include "core/index/query/lookups.h"
#include "core/index/query/query_test_util.h"
#include "core/records/json/json_writer.h"

namespace core::index::writeback {
namespace {

using records::duplicate_anchor_fix_to_json_value;

constexpr const char* kAnchor = "b-Xy12Zq34";

class DuplicateAnchorFixTest : public ::testing::Test, public index::test_util::IndexFixture {
 protected:
  // The bytes of a file under the wiki root ("" when it cannot be read).
  std::string read(std::string_view rel) const {
    std::string text;
    EXPECT_TRUE(base::read_whole_file(root() / rel, text)) << rel;
    return text;
  }

  // `text` with the first "^" + kAnchor replaced by "^" + id.
  static std::string with_id(std::string text, const std::string& id) {
    const std::string old = std::string("^") + kAnchor;
    text.replace(text.find(old), old.size(), "^" + id);
    return text;
  }
};

// The scan takes the files in the sync's order, so the place kept is the one
// the sync indexed.
TEST_F(DuplicateAnchorFixTest, FirstPlaceKeepsItsIdLaterPagesGetFreshOnes) {
  const std::string a = "# A\n\nintro\n\npara one ^b-Xy12Zq34\n";
  const std::string b = "# B\n\nx\n\ny\n\ncopied ^b-Xy12Zq34\n";
  write("pages/a.md", a);
  write("pages/b.md", b);
  auto scan = query::find_duplicate_anchors(wiki());
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->size(), 1u);
  const bool a_first = (*scan)[0].locations[0].page == "pages/a.md";
  const std::string kept = a_first ? "pages/a.md" : "pages/b.md";
  const std::string changed = a_first ? "pages/b.md" : "pages/a.md";
  index_page(changed, read(changed));  // the index holds the anchor for the changed page only

  auto fix = fix_duplicate_anchor(wiki(), kAnchor);
  ASSERT_TRUE(fix) << fix.error().message();
  EXPECT_EQ(fix->anchor, kAnchor);
  EXPECT_EQ(fix->changed, 1u);
  ASSERT_EQ(fix->new_ids.size(), 1u);
  EXPECT_TRUE(RE2::FullMatch(fix->new_ids[0], "b-[A-Za-z0-9]{8}"));
  EXPECT_EQ(fix->pages, std::vector<std::string>{changed});
  EXPECT_EQ(read(kept), a_first ? a : b);
  EXPECT_EQ(read(changed), with_id(a_first ? b : a, fix->new_ids[0]));
  auto block = query::get_block(wiki(), fix->new_ids[0], false);
  ASSERT_TRUE(block) << block.error().message();
  EXPECT_EQ(block->page_id, changed);
  EXPECT_TRUE(wiki().written_paths().count(root() / changed));
  EXPECT_FALSE(wiki().written_paths().count(root() / kept));
  // The kept page, which the index could not hold beside the other one, is
  // indexed now, with the anchor.
  auto kept_block = query::get_block(wiki(), kAnchor, false);
  ASSERT_TRUE(kept_block) << kept_block.error().message();
  EXPECT_EQ(kept_block->page_id, kept);
  // Run again, the fix finds the anchor at one place: done, nothing to change.
  auto again = fix_duplicate_anchor(wiki(), kAnchor);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->changed, 0u);
  EXPECT_TRUE(again->new_ids.empty());
  EXPECT_TRUE(again->pages.empty());

  records::json::JsonWriter w(records::json::JsonStyle::Compact);
  w.value(duplicate_anchor_fix_to_json_value(*fix));
  EXPECT_EQ(w.output(), R"({"anchor":"b-Xy12Zq34","changed":1,"new_ids":[")" + fix->new_ids[0] + R"("],"pages":[")" +
                            changed + R"("]})");
}

// The later places of one page change in one write and one re-index:
// changing one and re-indexing while the page still held the anchor at
// another place would fail the re-index on the duplicate.
TEST_F(DuplicateAnchorFixTest, AllPlacesOfOnePageChangeInOneWrite) {
  write("pages/other.md", "nothing\n");
  write("pages/b.md", "zero ^b-Xy12Zq34\n\none ^b-Xy12Zq34\n\ntwo ^b-Xy12Zq34\n");
  auto fix = fix_duplicate_anchor(wiki(), kAnchor);
  ASSERT_TRUE(fix) << fix.error().message();
  EXPECT_EQ(fix->changed, 2u);
  ASSERT_EQ(fix->new_ids.size(), 2u);
  EXPECT_NE(fix->new_ids[0], fix->new_ids[1]);
  EXPECT_EQ(fix->pages, std::vector<std::string>{"pages/b.md"});
  EXPECT_EQ(read("pages/b.md"), "zero ^b-Xy12Zq34\n\none ^" + fix->new_ids[0] + "\n\ntwo ^" + fix->new_ids[1] + "\n");
  for (const std::string& id : {std::string(kAnchor), fix->new_ids[0], fix->new_ids[1]}) {
    auto block = query::get_block(wiki(), id, false);
    ASSERT_TRUE(block) << id << ": " << block.error().message();
    EXPECT_EQ(block->page_id, "pages/b.md");
  }
}

TEST_F(DuplicateAnchorFixTest, LineEndsAndRepeatsInOneLine) {
  struct Case {
    std::string text;      // of pages/b.md, the first place on its first line
    std::string expected;  // with "NEW" for the new id
  };
  const Case cases[] = {
      {"x ^b-Xy12Zq34\r\ny ^b-Xy12Zq34\r\nz\r\n", "x ^b-Xy12Zq34\ny ^NEW\nz\n"},
      {"x ^b-Xy12Zq34\ny ^b-Xy12Zq34", "x ^b-Xy12Zq34\ny ^NEW"},
      {"x ^b-Xy12Zq34\ny ^b-Xy12Zq34\n\n", "x ^b-Xy12Zq34\ny ^NEW\n\n"},
      // One line holding the anchor twice is two places of the scan; the
      // later place replaces the first occurrence in the line.
      {"see ^b-Xy12Zq34 and ^b-Xy12Zq34\n", "see ^NEW and ^b-Xy12Zq34\n"},
      // A longer id that starts with the anchor is another anchor.
      {"x ^b-Xy12Zq34\ny ^b-Xy12Zq345 and ^b-Xy12Zq34\n", "x ^b-Xy12Zq34\ny ^b-Xy12Zq345 and ^NEW\n"},
  };
  for (const Case& c : cases) {
    write("pages/b.md", c.text);
    auto fix = fix_duplicate_anchor(wiki(), kAnchor);
    ASSERT_TRUE(fix) << fix.error().message();
    ASSERT_EQ(fix->new_ids.size(), 1u);
    std::string expected = c.expected;
    expected.replace(expected.find("NEW"), 3, fix->new_ids[0]);
    EXPECT_EQ(read("pages/b.md"), expected);
  }
}

// The scan counts every "^b-" of a line, so block links "[[page#^id]]" and
// embeds of a block are places too. Renaming one would leave a dead link, and
// renaming the anchor itself because a link came first in the scan would kill
// every link to it: only anchors count as places to keep or change.
TEST_F(DuplicateAnchorFixTest, BlockLinksAreNeverRewritten) {
  const std::string links = "see [[pages/a#^b-Xy12Zq34]]\n\n![[a#^b-Xy12Zq34]] and [[a#^b-Xy12Zq34|alias]]\n";
  write("daily/links.md", links);
  write("pages/a.md", "one ^b-Xy12Zq34\n\ntwo [[a#^b-Xy12Zq34]] ^b-Xy12Zq34\n");
  auto fix = fix_duplicate_anchor(wiki(), kAnchor);
  ASSERT_TRUE(fix) << fix.error().message();
  EXPECT_EQ(fix->changed, 1u);
  ASSERT_EQ(fix->new_ids.size(), 1u);
  EXPECT_EQ(fix->pages, std::vector<std::string>{"pages/a.md"});
  EXPECT_EQ(read("pages/a.md"), "one ^b-Xy12Zq34\n\ntwo [[a#^b-Xy12Zq34]] ^" + fix->new_ids[0] + "\n");
  EXPECT_EQ(read("daily/links.md"), links);
}

// Mended: the page that keeps the anchor was committed first; when it held
// a later place too, its re-index failed on the page that still held the
// anchor in the index, after its file was written, and the other page was
// never fixed. Now the pages that give the id up go first, and a page that
// holds another duplicated anchor is mended all the same: both fixes of a
// plan complete, and every page ends in the index.
TEST_F(DuplicateAnchorFixTest, PagesThatGiveTheIdUpGoFirst) {
  write("concepts/c.md", "first ^b-Other123\n");
  write("pages/a.md", "one ^b-Xy12Zq34\n\ntwo ^b-Xy12Zq34\n\nthree ^b-Other123\n");
  index_page("pages/b.md", "copy ^b-Xy12Zq34\n");  // the index holds the anchor for the page that gives it up
  index_page("concepts/c.md", read("concepts/c.md"));
  auto fix = fix_duplicate_anchor(wiki(), kAnchor);
  ASSERT_TRUE(fix) << fix.error().message();
  EXPECT_EQ(fix->changed, 2u);
  ASSERT_EQ(fix->new_ids.size(), 2u);
  EXPECT_EQ(fix->pages, (std::vector<std::string>{"pages/a.md", "pages/b.md"}));
  EXPECT_EQ(read("pages/a.md"), "one ^b-Xy12Zq34\n\ntwo ^" + fix->new_ids[0] + "\n\nthree ^b-Other123\n");
  EXPECT_EQ(read("pages/b.md"), "copy ^" + fix->new_ids[1] + "\n");

  auto other = fix_duplicate_anchor(wiki(), "b-Other123");
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(other->pages, std::vector<std::string>{"pages/a.md"});
  for (const auto& [id, page] :
       std::vector<std::pair<std::string, std::string>>{{kAnchor, "pages/a.md"},
                                                        {fix->new_ids[0], "pages/a.md"},
                                                        {fix->new_ids[1], "pages/b.md"},
                                                        {"b-Other123", "concepts/c.md"},
                                                        {other->new_ids.at(0), "pages/a.md"}}) {
    auto block = query::get_block(wiki(), id, false);
    ASSERT_TRUE(block) << id << ": " << block.error().message();
    EXPECT_EQ(block->page_id, page) << id;
  }
  EXPECT_TRUE(query::find_duplicate_anchors(wiki())->empty());
}

// An anchor at one place is fixed already (changed 0); one found nowhere
// (ids are matched byte for byte) is not found. Neither writes anything.
TEST_F(DuplicateAnchorFixTest, AnchorsNotDuplicatedAreFixedAlreadyOrNotFoundAndNothingIsWritten) {
  write("pages/a.md", "one ^b-Xy12Zq34\n");
  write("pages/b.md", "two ^b-Other123\nthree ^b-Other123\n");
  auto single = fix_duplicate_anchor(wiki(), "b-Xy12Zq34");
  ASSERT_TRUE(single) << single.error().message();
  EXPECT_EQ(single->anchor, "b-Xy12Zq34");
  EXPECT_EQ(single->changed, 0u);
  EXPECT_TRUE(single->new_ids.empty());
  for (const char* anchor : {"b-xy12zq34", "b-other123", "b-Missing1"}) {
    auto fix = fix_duplicate_anchor(wiki(), anchor);
    ASSERT_FALSE(fix) << anchor;
    EXPECT_EQ(fix.error().message(), std::string("other: duplicate anchor not found: ") + anchor);
  }
  EXPECT_TRUE(wiki().written_paths().empty());
  EXPECT_EQ(read("pages/b.md"), "two ^b-Other123\nthree ^b-Other123\n");
}

TEST_F(DuplicateAnchorFixTest, FailedReplacementIsIoAndLeavesThePage) {
  write("pages/b.md", "first ^b-Xy12Zq34\ncopy ^b-Xy12Zq34\n");
  base::set_before_rename_hook_for_tests(
      [](const std::filesystem::path&) -> base::OsResult<void> { return tl::unexpected(base::OsError{"disk full"}); });
  auto fix = fix_duplicate_anchor(wiki(), kAnchor);
  base::set_before_rename_hook_for_tests({});
  ASSERT_FALSE(fix);
  EXPECT_EQ(fix.error().message(), "io error: disk full");
  EXPECT_EQ(read("pages/b.md"), "first ^b-Xy12Zq34\ncopy ^b-Xy12Zq34\n");
}

}  // namespace
}  // namespace core::index::writeback
