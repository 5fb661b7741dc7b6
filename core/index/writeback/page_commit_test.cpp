// The one commit step of the page writers: a text the index could not take
// is refused before anything is written, whichever writer brings it; page
// paths the sync would not take as that page are refused; a page that is a
// symbolic link is written through.

#include "core/index/writeback/page_commit.h"

#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/utf8.h"
#include "core/index/index_page.h"
#include "core/index/page_file.h"
#include "core/index/writeback/assign_anchors.h"
#include "core/index/writeback/write_block.h"
#include "core/index/writeback/write_page.h"
#include "core/index/writeback/writeback_test_util.h"
#include "core/test_support/temp_dir.h"

namespace core::index::writeback {
namespace {

namespace fs = std::filesystem;
using test_util::read_file;
using test_util::WikiFixture;

// Mended: a block write, whole-page write or anchor assignment replaced the
// page file, then failed to index it ("sqlite error: UNIQUE constraint failed:
// blocks.id", or "io error: file too large" for a page past the limit): the
// file and the index disagreed, and a retry wrote the block again. The text
// is now checked first, in the words a sync gives, and nothing is written.
TEST(PageCommitTest, TextsTheIndexCannotTakeAreRefusedBeforeAnythingIsWritten) {
  const std::string large(kMaxPageBytes + 1 - 12, 'x');  // with " ^b-Large001" one byte past the limit
  auto too_large = [](uint64_t size) {
    return fmt::format("file too large: {} bytes, the limit is {} bytes", size, kMaxPageBytes);
  };
  struct Case {
    const char* name;
    const char* on_disk;  // pages/b.md as the file holds it (null: none), never indexed
    std::function<base::WikiResult<void>(const WikiIndex&)> write;
    std::string reason;
  };
  auto block = [](const char* content) {
    return [content](const WikiIndex& wiki) -> base::WikiResult<void> {
      records::WriteBlockOp op;
      op.page = "pages/b.md";
      op.content = content;
      return write_block(wiki, op).map([](auto&&) {});
    };
  };
  auto page = [](std::string text) {
    return [text](const WikiIndex& wiki) { return write_page(wiki, "pages/b.md", text); };
  };
  auto anchors = [](const WikiIndex& wiki) { return assign_anchors(wiki, "pages/b.md").map([](auto&&) {}); };
  const Case cases[] = {
      {"page with another page's anchor", nullptr, page("Copied ^b-Taken001\n"),
       "anchor b-Taken001 already belongs to pages/a.md"},
      {"page with an anchor twice", nullptr, page("One ^b-Twice001\n\nTwo ^b-Twice001\n"),
       "anchor b-Twice001 is written twice in the page"},
      {"page past the size limit", nullptr, page(large + " ^b-Large001"), too_large(kMaxPageBytes + 1)},
      {"block into a page with another page's anchor", "Copied ^b-Taken001\n", block("New"),
       "anchor b-Taken001 already belongs to pages/a.md"},
      // The old line, a blank line, the block with its anchor and line feed.
      {"block that makes the page too large", "Old ^b-Old00001\n", block(large.c_str()),
       too_large(16 + 1 + large.size() + 13)},
      {"anchors of a page with an anchor twice", "Plain\n\nOne ^b-Twice001\n\nTwo ^b-Twice001\n", anchors,
       "anchor b-Twice001 is written twice in the page"},
  };
  for (const Case& c : cases) {
    WikiFixture wiki;
    wiki.write("pages/a.md", "Kept ^b-Taken001\n");
    ASSERT_TRUE(index_page_file(wiki.wiki(), wiki.path("pages/a.md")));
    if (c.on_disk) wiki.write("pages/b.md", c.on_disk);
    const auto before = wiki.snapshot();
    auto written = c.write(wiki.wiki());
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().message(), "other: cannot write pages/b.md: " + c.reason) << c.name;
    EXPECT_EQ(read_file(wiki.path("pages/b.md")), c.on_disk ? c.on_disk : "") << c.name;
    EXPECT_EQ(fs::exists(wiki.path("pages/b.md")), c.on_disk != nullptr) << c.name;
    EXPECT_EQ(wiki.snapshot(), before) << c.name;
    EXPECT_TRUE(wiki.wiki().written_paths().empty()) << c.name;
  }
}

// Mended: "concepts\x.md" made a root file with a backslash in its name
// whose rows overwrote the page concepts/x.md, and a page under ".index/"
// (or under a folder link) was written and indexed though no sync ever takes
// it. Such paths are refused; pages at the root or in other folders stay.
TEST(PageCommitTest, PathsTheSyncWouldNotTakeAsThatPageAreRefused) {
  WikiFixture wiki;
  fs::create_directories(wiki.path("pages/real"));
  fs::create_directory_symlink(wiki.path("pages/real"), wiki.path("pages/alias"));
  for (const char* page : {"concepts\\x.md", ".index/x.md", "pages/.index/x.md", "pages/alias/x.md", "pages/\xff.md"}) {
    auto written = write_page(wiki.wiki(), page, "Text ^b-Path0001\n");
    ASSERT_FALSE(written) << page;
    EXPECT_EQ(written.error().message(), std::string("other: invalid page path: ") + base::to_utf8_lossy(page));
  }
  EXPECT_FALSE(fs::exists(wiki.path("concepts\\x.md")));
  EXPECT_FALSE(fs::exists(wiki.path(".index/x.md")));
  EXPECT_FALSE(fs::exists(wiki.path("pages/real/x.md")));
  EXPECT_EQ(wiki.count("pages"), 0);
  for (const char* page : {"top.md", "notes/deep/x.MD", "./pages//y.md"}) {
    EXPECT_TRUE(write_page(wiki.wiki(), page, "")) << page;
  }
  EXPECT_EQ(wiki.rows("SELECT id FROM pages ORDER BY id"),
            (test_util::Rows{{"notes/deep/x.MD"}, {"pages/y.md"}, {"top.md"}}));
}

// Mended: a page that is a symbolic link became a regular file on its first
// write (the link gone, its target unchanged). It is written through to its
// target inside the root, next to it, and refused when it leads outside.
TEST(PageCommitTest, APageThatIsALinkIsWrittenThrough) {
  WikiFixture wiki;
  test_support::TempDir outside;
  wiki.write("notes/target.txt", "old\n");
  fs::create_directories(wiki.path("pages"));
  fs::create_symlink("../notes/target.txt", wiki.path("pages/linked.md"));
  ASSERT_TRUE(write_page(wiki.wiki(), "pages/linked.md", "New ^b-Linked01\n"));
  EXPECT_TRUE(fs::is_symlink(wiki.path("pages/linked.md")));
  EXPECT_EQ(read_file(wiki.path("notes/target.txt")), "New ^b-Linked01\n");
  EXPECT_EQ(wiki.value("SELECT page_id FROM blocks WHERE id = 'b-Linked01'"), "pages/linked.md");

  outside.write("secret.md", "kept\n");
  fs::create_symlink(outside.path() / "secret.md", wiki.path("pages/out.md"));
  auto escaped = write_page(wiki.wiki(), "pages/out.md", "New\n");
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().message(), "path outside wiki root: pages/out.md");
  EXPECT_EQ(read_file(outside.path() / "secret.md"), "kept\n");
  EXPECT_TRUE(fs::is_symlink(wiki.path("pages/out.md")));
}

}  // namespace
}  // namespace core::index::writeback
