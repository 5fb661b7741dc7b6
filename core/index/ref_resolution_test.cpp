/*
 * Follows a reference from its written form to its stored flag. The first two tests call
 * ref_target_key and target_resolves directly, with page sets and a block lookup made by hand. The
 * others write Markdown files into a fixture wiki, index them, and read the refs table back, to
 * show when flags are decided again. Within those tests the steps build on each other, since each
 * expectation depends on the files written, removed and indexed before it.
 */
#include "core/index/ref_resolution.h"

#include <gtest/gtest.h>

#include "core/index/index_page.h"
#include "core/index/indexing_test_util.h"
#include "core/index/reindex.h"

namespace core::index {
namespace {

using records::Ref;
using records::RefKind;
using test_util::Rows;
using test_util::WikiFixture;

// Sets just the three fields that ref_target_key reads: kind, raw text and target.
Ref ref(RefKind kind, std::string raw, std::string target = {}) {
  Ref r;
  r.kind = kind;
  r.raw_text = std::move(raw);
  r.target = std::move(target);
  return r;
}

TEST(RefTargetKey, FormsOfTheStoredKey) {
  struct Case {
    RefKind kind;
    std::string raw;
    std::string key;
  };
  // Stripping ".md" repeats and is case-sensitive: "notes.md.md" loses both endings, while
  // "concepts/Topic.MD" keeps its own and, holding a "/", gains ".md". A link without a page part
  // takes the holding page's id unchanged, as in "pages/p.md#Intro".
  const std::vector<Case> cases = {
      {RefKind::BlockRef, "((b-Q7xK2mZp))", "pages/p.md#b-Q7xK2mZp"},
      {RefKind::PageLink, "[[Topic]]", "Topic"},
      {RefKind::PageLink, "[[Topic.md]]", "Topic"},
      {RefKind::PageLink, "[[ Topic ]]", "Topic"},
      {RefKind::PageLink, "[[notes.md.md]]", "notes"},
      {RefKind::PageLink, "[[concepts/Topic]]", "concepts/Topic.md"},
      {RefKind::PageLink, "[[concepts/Topic.md]]", "concepts/Topic.md"},
      {RefKind::PageLink, "[[concepts/Topic.MD]]", "concepts/Topic.MD.md"},
      {RefKind::Heading, "[[Topic#Intro]]", "Topic#Intro"},
      {RefKind::Heading, "[[#Intro]]", "pages/p.md#Intro"},
      {RefKind::BlockRef, "[[Topic#^b-Q7xK2mZp]]", "Topic#b-Q7xK2mZp"},
      {RefKind::BlockRef, "[[#^b-Q7xK2mZp]]", "pages/p.md#b-Q7xK2mZp"},
      {RefKind::Embed, "![[Topic]]", "Topic"},
      {RefKind::Embed, "![[Topic#^b-Q7xK2mZp]]", "Topic#b-Q7xK2mZp"},
      {RefKind::Tag, "#project", "project"},
      {RefKind::Tag, "#Topic/sub_part-2", "Topic/sub_part-2"},
      {RefKind::PageLink, "[[Page#]]", "Page"},
      {RefKind::PageLink, "[[.md]]", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ref_target_key(ref(c.kind, c.raw), "pages/p.md"), c.key) << c.raw;
  // A media reference keeps its path; without one its raw text.
  EXPECT_EQ(ref_target_key(ref(RefKind::Media, "img/a.png", "img/a.png"), "pages/p.md"), "img/a.png");
  EXPECT_EQ(ref_target_key(ref(RefKind::Media, "raw.png"), "pages/p.md"), "raw.png");
  // The key follows the raw text, not the kind.
  EXPECT_EQ(ref_target_key(ref(RefKind::BlockRef, "((b-Q7xK2mZp))"), "pages/c#.md"), "pages/c#.md#b-Q7xK2mZp");
}

TEST(TargetResolves, DecidesByKindAndIndexContents) {
  // "concepts/Topic.MD" is a known id, yet the target "concepts/Topic.MD.md" must not find it: a
  // part that already ends in ".md" is looked up as it stands.
  KnownPages pages;
  pages.ids = {"concepts/Topic.md", "pages/Other.md", "concepts/Topic.MD", "raw/Last.md"};
  pages.titles = {"Titled", "Topic"};
  // Stands in for the block table and knows a single block id.
  auto blocks = [](std::string_view id) { return id == "b-Q7xK2mZp"; };
  struct Case {
    std::string kind;
    std::string target;
    bool resolved;
  };
  // Block targets are cut at the first "#". "pages/c#.md#b-Q7xK2mZp" therefore leaves
  // ".md#b-Q7xK2mZp", which does not start with "b-" and names no block. The embed "Topic" has no
  // "#", so the whole target is tested and fails the same way.
  const std::vector<Case> cases = {
      {"tag", "nowhere", true},
      {"media", "missing.png", true},
      {"page_link", "Topic", true},   // concepts/Topic.md
      {"page_link", "Other", true},   // pages/Other.md
      {"page_link", "Last", true},    // raw/Last.md, the last folder tried
      {"page_link", "Titled", true},  // by title
      {"page_link", "topic", false},  // letter case counts
      {"page_link", "titled", false},
      {"page_link", "concepts/Topic.md", true},
      {"page_link", "concepts/Topic", true},
      {"page_link", "concepts/Topic.MD.md", false},
      {"heading", "Topic#No such heading", true},
      {"heading", "Missing#Intro", false},
      {"block_ref", "Missing#b-Q7xK2mZp", true},  // the page part is not looked at
      {"block_ref", "pages/c#.md#b-Q7xK2mZp", false},
      {"block_ref", "pages/p.md#b-Other000", false},
      {"embed", "Topic", false},  // an embed names a block
      {"embed", "Topic#b-Q7xK2mZp", true},
      {"embed", "b-Q7xK2mZp", true},
      {"other", "Topic", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_resolves(c.kind, c.target, pages, blocks), c.resolved) << c.kind << " " << c.target;
  }
}

TEST(ResolveRefs, FlagsFollowTheIndexAfterEveryWrite) {
  WikiFixture fx;
  fx.write("pages/src.md",
           "# Src\n\n"
           "[[Topic]] [[topic]] [[Topic#Intro]] [[concepts/Topic.MD]] ![[Topic]] ![[#^b-Q7xK2mZp]] "
           "[[Missing#^b-Q7xK2mZp]] #tag\n\n"
           "![pic](img/none.png)\n");
  ASSERT_TRUE(index_page_file(fx.wiki(), fx.path("pages/src.md")));
  // Ordering by row id lists the references as they occur in the page, so the expected rows can be
  // read against the text above.
  const std::string flags_sql = "SELECT raw_text, target, resolved FROM refs ORDER BY id";
  // With only the source page indexed, the tag and the image are the only resolved rows, because
  // their kinds resolve without any lookup. The image file does not exist, and that makes no
  // difference.
  EXPECT_EQ(fx.rows(flags_sql), (Rows{{"[[Topic]]", "Topic", "0"},
                                      {"[[topic]]", "topic", "0"},
                                      {"[[Topic#Intro]]", "Topic#Intro", "0"},
                                      {"[[concepts/Topic.MD]]", "concepts/Topic.MD.md", "0"},
                                      {"![[Topic]]", "Topic", "0"},
                                      {"![[#^b-Q7xK2mZp]]", "pages/src.md#b-Q7xK2mZp", "0"},
                                      {"[[Missing#^b-Q7xK2mZp]]", "Missing#b-Q7xK2mZp", "0"},
                                      {"#tag", "tag", "1"},
                                      {"img/none.png", "img/none.png", "1"}}));

  // The marker after the heading gives this page the block that two references in src.md name.
  // Both resolve once it is indexed, although their keys carry "pages/src.md" and "Missing" as the
  // page part.
  fx.write("concepts/Topic.md", "# Topic page ^b-Q7xK2mZp\n");
  fx.write("concepts/Topic.MD", "# Upper\n");
  ASSERT_TRUE(index_page_file(fx.wiki(), fx.path("concepts/Topic.md")));
  ASSERT_TRUE(index_page_file(fx.wiki(), fx.path("concepts/Topic.MD")));
  // src.md is not indexed again; its flags change because indexing another page decides the
  // references anew. ![[Topic]] stays at 0 even though the page now exists, since an embed must
  // name a block.
  EXPECT_EQ(fx.rows(flags_sql), (Rows{{"[[Topic]]", "Topic", "1"},
                                      {"[[topic]]", "topic", "0"},
                                      {"[[Topic#Intro]]", "Topic#Intro", "1"},
                                      {"[[concepts/Topic.MD]]", "concepts/Topic.MD.md", "0"},
                                      {"![[Topic]]", "Topic", "0"},
                                      {"![[#^b-Q7xK2mZp]]", "pages/src.md#b-Q7xK2mZp", "1"},
                                      {"[[Missing#^b-Q7xK2mZp]]", "Missing#b-Q7xK2mZp", "1"},
                                      {"#tag", "tag", "1"},
                                      {"img/none.png", "img/none.png", "1"}}));

  // A page found only by its exact title.
  fx.write("notes/elsewhere.md", "---\ntitle: topic\n---\n");
  // "notes" is not among the folders tried for a bare name, so the title from the front matter is
  // the only way to this page.
  ASSERT_TRUE(index_page_file(fx.wiki(), fx.path("notes/elsewhere.md")));
  EXPECT_EQ(fx.value("SELECT resolved FROM refs WHERE raw_text = '[[topic]]'"), "1");

  // Removing a page through indexing unresolves the links to it at once.
  fx.remove("concepts/Topic.md");
  ASSERT_TRUE(index_page_file(fx.wiki(), fx.path("concepts/Topic.md")));
  // The block went with its page, so both references to it drop out along with the links to Topic.
  // concepts/Topic.MD remains but does not help, as the folder lookup appends a lower-case ".md".
  // [[topic]] still holds through the title of notes/elsewhere.md.
  EXPECT_EQ(fx.rows("SELECT raw_text FROM refs WHERE resolved = 1 ORDER BY id"),
            (Rows{{"[[topic]]"}, {"#tag"}, {"img/none.png"}}));
}

TEST(ResolveRefs, BlockReferenceInAPageWhoseIdHoldsAHash) {
  WikiFixture fx;
  fx.write("pages/c#.md", "# C ^b-Q7xK2mZp\n\nsee ((b-Q7xK2mZp))\n");
  ASSERT_TRUE(index_page_file(fx.wiki(), fx.path("pages/c#.md")));
  // The block exists in the index, but the key is cut at the "#" inside the page id, so the lookup
  // never reaches the block id.
  EXPECT_EQ(fx.rows("SELECT target, resolved FROM refs"), (Rows{{"pages/c#.md#b-Q7xK2mZp", "0"}}));
}

TEST(ResolveRefs, RowsThatCannotBeReadEndUnresolved) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A\n\n#t\n");
  ASSERT_TRUE(index_page_file(fx.wiki(), fx.path("pages/a.md")));
  // Gives the rows inserted by hand a source block that exists.
  const std::string block = fx.value("SELECT src_block FROM refs");
  // x'ff' is a blob, not text. A readable tag would always resolve, so ending at 0 shows that the
  // type check comes before the kind is considered, and the stored 1 has to be overwritten.
  fx.exec(
      "INSERT INTO refs (src_block, target, kind, raw_text, src_offset, resolved) VALUES (?1, x'ff', 'tag', "
      "'#x', 0, 1)",
      {block});
  // A stored 7 is neither 0 nor 1 and so equals no decided flag, which forces a write. The link
  // reaches pages/a.md by its title "A", because ids are compared with letter case.
  fx.exec(
      "INSERT INTO refs (src_block, target, kind, raw_text, src_offset, resolved) VALUES (?1, 'A', 'page_link', "
      "'[[A]]', 0, 7)",
      {block});
  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  // Called directly, without indexing a page, so that the inserted rows are judged exactly as
  // stored.
  ASSERT_TRUE(resolve_refs(**conn));
  EXPECT_EQ(fx.rows("SELECT raw_text, resolved FROM refs ORDER BY id"),
            (Rows{{"#t", "1"}, {"#x", "0"}, {"[[A]]", "1"}}));
}

// The sync's removal of vanished pages leaves the flags as they are; they are
// decided again once the sync writes a page.
TEST(ResolveRefs, SyncRemovalAloneKeepsFlags) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A\n\n[[B]]\n");
  fx.write("pages/B.md", "# B\n");
  ASSERT_TRUE(sync_index(fx.wiki()));
  ASSERT_EQ(fx.value("SELECT resolved FROM refs"), "1");
  fx.remove("pages/B.md");
  ASSERT_TRUE(sync_index(fx.wiki()));
  // The target page is gone, but this sync wrote no page, so the old flag is still there.
  EXPECT_EQ(fx.value("SELECT resolved FROM refs"), "1");
  // This page has nothing to do with the link. Writing any page makes the sync decide every
  // reference again, and that is when [[B]] becomes unresolved.
  fx.write("pages/c.md", "# C\n");
  ASSERT_TRUE(sync_index(fx.wiki()));
  EXPECT_EQ(fx.value("SELECT resolved FROM refs"), "0");
}

}  // namespace
}  // namespace core::index
