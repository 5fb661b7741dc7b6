#include "core/index/writeback/rewrite_refs.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/index_page.h"
#include "core/index/writeback/writeback_test_util.h"

namespace core::index::writeback {
namespace {

using test_util::read_file;
using test_util::WikiFixture;

// Writes and indexes pages.
void add_pages(WikiFixture& wiki, const std::vector<std::pair<std::string, std::string>>& pages) {
  for (const auto& [page, text] : pages) {
    wiki.write(page, text);
    auto indexed = index_page_file(wiki.wiki(), wiki.path(page));
    ASSERT_TRUE(indexed) << indexed.error().message();
  }
}

TEST(NormalizePagePathTest, Variants) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"folder\\File.md", {"File", "folder/File", "folder/File.md"}},
      {"/a/b/", {"a/b", "b"}},
      {"x.md.md", {"x", "x.md", "x.md.md"}},
      {"notes/.hidden", {".hidden", "notes/.hidden"}},
      {"a/..", {"a/.."}},
      {"", {""}},
  };
  for (const auto& [target, variants] : cases) EXPECT_EQ(normalize_page_path(target), variants) << target;
}

TEST(RewriteBlockRefsTest, RewritesReferencesAndBlockLinks) {
  WikiFixture wiki;
  add_pages(wiki,
            {{"pages/target.md", "Target ^b-oldoldol\n"},
             {"pages/a.md", "See ((b-oldoldol)) and ((b-oldoldol)).\n\nAlso [[target#^b-oldoldol]] ^b-aaaaaaaa\n"},
             {"pages/b.md", "Nothing here ^b-bbbbbbbb\n"},
             {"pages/gone.md", "Ref ((b-oldoldol))\n"}});
  std::filesystem::remove(wiki.path("pages/gone.md"));  // listed by the index, skipped
  auto count = rewrite_block_refs(wiki.wiki(), "b-oldoldol", "b-newnewne");
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(read_file(wiki.path("pages/a.md")),
            "See ((b-newnewne)) and ((b-newnewne)).\n\nAlso [[target#^b-newnewne]] ^b-aaaaaaaa\n");
  EXPECT_EQ(wiki.wiki().written_paths(), std::set<std::filesystem::path>{wiki.path("pages/a.md")});
  // The page was indexed again: its references name the new id.
  EXPECT_EQ(wiki.rows("SELECT target FROM refs WHERE src_block IN (SELECT id FROM blocks WHERE page_id = 'pages/a.md') "
                      "ORDER BY target"),
            (test_util::Rows{{"pages/a.md#b-newnewne"}, {"pages/a.md#b-newnewne"}, {"target#b-newnewne"}}));

  // The same id both ways writes identical text and still counts.
  auto same = rewrite_block_refs(wiki.wiki(), "b-newnewne", "b-newnewne");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, 3u);
}

TEST(RewriteLinksTest, RewritesLinksToEveryVariant) {
  WikiFixture wiki;
  add_pages(wiki, {{"folder/File.md", "# File ^b-fileflfl\n"},
                   {"pages/links.md",
                    "[[File]] [[ folder/File ]] [[folder/File.md]] ![[File#Intro]] [[File#^b-fileflfl]]\n\n"
                    "Kept: [[File.md]] [[file]] [[File|alias]] [[Other]] ^b-linkslin\n"}});
  auto count = rewrite_links(wiki.wiki(), "folder\\File.md", "new\\Place.md");
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 5u);
  EXPECT_EQ(read_file(wiki.path("pages/links.md")),
            "[[new/Place]] [[new/Place]] [[new/Place]] ![[new/Place#Intro]] [[new/Place#^b-fileflfl]]\n\n"
            "Kept: [[File.md]] [[file]] [[File|alias]] [[Other]] ^b-linkslin\n");
}

// Mended: the index stores link targets with ".md", so the listing by the
// variants of a target written without ".md" found no page: 0 rewritten,
// reported as done.
TEST(RewriteLinksTest, FindsPagesByATargetWrittenWithoutItsExtension) {
  WikiFixture wiki;
  add_pages(wiki, {{"pages/old.md", "# Old ^b-oldpageo\n"},
                   {"pages/links.md", "[[pages/old]] ^b-linkslin\n"},
                   {"pages/short.md", "![[old#Intro]] ^b-shortsho\n"}});
  auto count = rewrite_links(wiki.wiki(), "pages/old", "pages/new");
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(read_file(wiki.path("pages/links.md")), "[[pages/new]] ^b-linkslin\n");
  EXPECT_EQ(read_file(wiki.path("pages/short.md")), "![[pages/new#Intro]] ^b-shortsho\n");
}

// Mended: when one page could not be committed, the pages before it were
// rewritten, that page was rewritten on disk only, and the pages after it
// kept the old id. Every page is checked before the first is written.
TEST(RewriteBlockRefsTest, APageTheIndexCannotTakeRefusesTheWholeRewrite) {
  WikiFixture wiki;
  add_pages(wiki, {{"pages/a.md", "A ((b-oldoldol)) ^b-aaaaaaaa\n"},
                   {"pages/b.md", "B ((b-oldoldol)) ^b-bbbbbbbb\n"},
                   {"pages/c.md", "C ((b-oldoldol)) ^b-cccccccc\n"}});
  // Since its last sync the middle page holds the first page's anchor too.
  wiki.write("pages/b.md", "B ((b-oldoldol)) ^b-bbbbbbbb\n\nCopied ^b-aaaaaaaa\n");
  const auto before = wiki.snapshot();
  auto count = rewrite_block_refs(wiki.wiki(), "b-oldoldol", "b-newnewne");
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "other: cannot write pages/b.md: anchor b-aaaaaaaa already belongs to pages/a.md");
  EXPECT_EQ(read_file(wiki.path("pages/a.md")), "A ((b-oldoldol)) ^b-aaaaaaaa\n");
  EXPECT_EQ(read_file(wiki.path("pages/c.md")), "C ((b-oldoldol)) ^b-cccccccc\n");
  EXPECT_EQ(wiki.snapshot(), before);
  EXPECT_TRUE(wiki.wiki().written_paths().empty());

  // The workflow's rewrite-ref does both rewrites as one: a page only its
  // link rewrite lists refuses the references' rewrite too.
  wiki.write("pages/b.md", "B ((b-oldoldol)) ^b-bbbbbbbb\n");
  ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path("pages/b.md")));
  add_pages(wiki, {{"pages/d.md", "D [[b-oldoldol]] ^b-dddddddd\n"}});
  wiki.write("pages/d.md", "D [[b-oldoldol]] ^b-dddddddd\n\nCopied ^b-cccccccc\n");
  auto both = rewrite_references(wiki.wiki(), "b-oldoldol", "b-newnewne");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(), "other: cannot write pages/d.md: anchor b-cccccccc already belongs to pages/c.md");
  EXPECT_EQ(read_file(wiki.path("pages/a.md")), "A ((b-oldoldol)) ^b-aaaaaaaa\n");
}

TEST(RewriteRefsTest, RefusedTargetsAndBlankSources) {
  WikiFixture wiki;
  const char* text = "See ((b-oldoldol)) and [[Old]] ^b-aaaaaaaa\n";
  add_pages(wiki, {{"pages/a.md", text}, {"pages/Old.md", "Old ^b-oldoldol\n"}});
  for (const char* to : {"", "  ", "a[[b", "a]]", "a|b", "a\nb", "a\rb"}) {
    auto refs = rewrite_block_refs(wiki.wiki(), "b-oldoldol", to);
    auto links = rewrite_links(wiki.wiki(), "Old", to);
    ASSERT_FALSE(refs) << to;
    ASSERT_FALSE(links) << to;
    EXPECT_EQ(refs.error().message(), std::string("other: invalid rewrite target: ") + to);
    EXPECT_EQ(links.error().message(), std::string("other: invalid rewrite target: ") + to);
  }
  EXPECT_EQ(rewrite_links(wiki.wiki(), "Old", ".md").error().message(), "other: invalid rewrite target: .md");
  EXPECT_EQ(rewrite_block_refs(wiki.wiki(), " ", "b-newnewne"), 0u);
  EXPECT_EQ(rewrite_links(wiki.wiki(), "", "New"), 0u);
  EXPECT_EQ(read_file(wiki.path("pages/a.md")), text);
  EXPECT_TRUE(wiki.wiki().written_paths().empty());
}

}  // namespace
}  // namespace core::index::writeback
