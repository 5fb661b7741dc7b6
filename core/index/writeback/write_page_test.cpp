/*
 * Runs write_page on a temporary wiki, then compares the file's bytes, the index rows and the
 * recorded written paths with what the call should leave. The cases cover creating and replacing a
 * page, refused paths, and a write stopped just before the rename.
 */
#include "core/index/writeback/write_page.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/base/atomic_file.h"
#include "core/index/writeback/writeback_test_util.h"

namespace core::index::writeback {
namespace {

using test_util::read_file;
using test_util::WikiFixture;

TEST(WritePageTest, CreatesTheFileAndItsFoldersAndIndexesIt) {
  WikiFixture wiki;
  ASSERT_TRUE(write_page(wiki.wiki(), "concepts/deep/new.md", "# New ^b-newnewne\n\nText\n"));
  const auto file = wiki.path("concepts/deep/new.md");
  EXPECT_EQ(read_file(file), "# New ^b-newnewne\n\nText\n");
  EXPECT_EQ(wiki.value("SELECT title FROM pages WHERE id = 'concepts/deep/new.md'"), "New");
  // The heading and the paragraph make one block each; "Text" counts although it carries no
  // anchor.
  EXPECT_EQ(wiki.value("SELECT COUNT(*) FROM blocks WHERE page_id = 'concepts/deep/new.md'"), "2");
  EXPECT_EQ(wiki.wiki().written_paths(), std::set<std::filesystem::path>{file});

  // A replacement keeps the file's permission bits; any text is written as given.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(write_page(wiki.wiki(), "concepts/deep/new.md", ""));
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));
  // Counts blocks of the whole wiki, which holds just this page: the empty text took both old rows
  // out.
  EXPECT_EQ(wiki.value("SELECT COUNT(*) FROM blocks"), "0");
}

TEST(WritePageTest, RefusedPaths) {
  WikiFixture wiki;
  EXPECT_EQ(write_page(wiki.wiki(), "../x.md", "x").error().message(), "other: invalid page path: ../x.md");
  EXPECT_EQ(write_page(wiki.wiki(), "pages/x.txt", "x").error().message(),
            "other: page must be a markdown file: pages/x.txt");
  EXPECT_TRUE(wiki.wiki().written_paths().empty());
}

// A failure between the finished temporary file and the rename leaves the
// old page, its index rows (indexed again from it) and no stray file behind.
TEST(WritePageTest, InterruptedWriteLeavesTheOldPage) {
  WikiFixture wiki;
  ASSERT_TRUE(write_page(wiki.wiki(), "pages/p.md", "Old ^b-oldoldol\n"));
  // Taken after the first write, so it holds the old page's rows to compare with after the
  // failure.
  const auto before = test_util::rows_but_index_times(wiki);
  base::set_before_rename_hook_for_tests(
      [](const std::filesystem::path&) -> base::OsResult<void> { return tl::unexpected(base::OsError{"disk full"}); });
  auto written = write_page(wiki.wiki(), "pages/p.md", "New text that never lands\n");
  // Cleared before the assertions: a failing ASSERT returns from the test at once and would leave
  // the hook set for later writes in the process.
  base::set_before_rename_hook_for_tests({});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "io error: disk full");
  EXPECT_EQ(read_file(wiki.path("pages/p.md")), "Old ^b-oldoldol\n");
  EXPECT_EQ(test_util::rows_but_index_times(wiki), before);
  // p.md alone gives 1; a temporary file left beside it would give 2.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(wiki.path("pages"))) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace core::index::writeback
