// The one commit step of the page writers: a text the index could not take
// is refused before anything is written, whichever writer brings it; page
// paths the sync would not take as that page are refused; a page that is a
// symbolic link is written through.

#include "core/index/writeback/page_commit.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "core/base/atomic_file.h"
#include "core/base/utf8.h"
#include "core/index/index_page.h"
#include "core/index/page_file.h"
#include "core/index/reindex.h"
#include "core/index/writeback/assign_anchors.h"
#include "core/index/writeback/write_block.h"
#include "core/index/writeback/write_page.h"
#include "core/index/writeback/writeback_test_util.h"
#include "core/test_support/temp_dir.h"

namespace core::index::writeback {
namespace {

namespace fs = std::filesystem;
using test_util::read_file;
using test_util::rows_but_index_times;
using test_util::WikiFixture;

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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

// Mended: the containment check ran before the folder was used, so a page
// folder swapped for a link to an outside folder while pages were written
// took page and temporary files outside the root, some reported written.
// Folders are now opened from the root's descriptor without following links.
TEST(PageCommitTest, AFolderSwappedForALinkWhileWritingTakesNothingOutside) {
  WikiFixture wiki;
  test_support::TempDir outside;
  fs::create_directories(wiki.path("pages"));
  // The link that trades places with pages/ (an atomic exchange, so "pages"
  // always names the real folder or the link).
  fs::create_directory_symlink(outside.path(), wiki.path("swap"));
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!done) {
      ASSERT_EQ(::renameat2(AT_FDCWD, wiki.path("pages").c_str(), AT_FDCWD, wiki.path("swap").c_str(), RENAME_EXCHANGE),
                0);
      ++swaps;
    }
  });
  std::vector<int> written;
  for (int i = 0; i < 300; ++i) {
    auto result = write_page(wiki.wiki(), fmt::format("pages/p{}.md", i), fmt::format("Page {}\n", i));
    if (result) {
      written.push_back(i);
    } else {
      const std::string message = result.error().message();
      EXPECT_TRUE(message == fmt::format("path outside wiki root: pages/p{}.md", i) ||
                  message == fmt::format("other: invalid page path: pages/p{}.md", i))
          << message;
    }
  }
  done = true;
  swapper.join();
  if (fs::is_symlink(wiki.path("pages"))) {
    ASSERT_EQ(::renameat2(AT_FDCWD, wiki.path("pages").c_str(), AT_FDCWD, wiki.path("swap").c_str(), RENAME_EXCHANGE),
              0);
  }
  EXPECT_GT(swaps.load(), 0);
  EXPECT_TRUE(names_in(outside.path()).empty()) << fmt::format("{}", fmt::join(names_in(outside.path()), " "));
  for (int i : written) EXPECT_EQ(read_file(wiki.path(fmt::format("pages/p{}.md", i))), fmt::format("Page {}\n", i));
  EXPECT_EQ(names_in(wiki.path("pages")).size(), written.size());  // no temporary file left either
}

// Mended: the file was replaced before the index was written, so a failing
// index (a full disk) was reported while the page held the new text. The
// text is now staged beside the page, the index written, then the file
// renamed; a rename that fails brings the index back. Each failure leaves the
// page, its rows and the folder as they were.
TEST(PageCommitTest, AReportedFailureLeavesThePageAndItsRowsAsTheyWere) {
  WikiFixture wiki;
  ASSERT_TRUE(write_page(wiki.wiki(), "pages/p.md", "Old ^b-OldOld01\n"));
  const test_util::Rows before = rows_but_index_times(wiki);
  auto fail_rename = [] {
    base::set_before_rename_hook_for_tests(
        [](const fs::path&) -> base::OsResult<void> { return tl::unexpected(base::OsError{"disk full"}); });
  };
  struct Case {
    const char* name;
    std::function<void()> arm;
    const char* page;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"the index refuses the rows",
            [&] {
              wiki.exec("CREATE TRIGGER refuse BEFORE INSERT ON blocks BEGIN SELECT RAISE(ABORT, 'refused'); END");
            },
            "pages/p.md", "sqlite error: refused"},
           {"the rename of a page fails", fail_rename, "pages/p.md", "io error: disk full"},
           {"the rename of a new page fails", fail_rename, "pages/new.md", "io error: disk full"},
       }) {
    c.arm();
    auto written = write_page(wiki.wiki(), c.page, "New ^b-NewNew01\n");
    base::set_before_rename_hook_for_tests({});
    wiki.exec("DROP TRIGGER IF EXISTS refuse");
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().message(), c.error) << c.name;
    EXPECT_EQ(read_file(wiki.path("pages/p.md")), "Old ^b-OldOld01\n") << c.name;
    EXPECT_EQ(names_in(wiki.path("pages")), std::vector<std::string>{"p.md"}) << c.name;
    EXPECT_EQ(rows_but_index_times(wiki), before) << c.name;
  }

  // When the index cannot be brought back either (the page is no longer a
  // file it can read), the message says so; a sync mends it.
  base::set_before_rename_hook_for_tests([&](const fs::path&) -> base::OsResult<void> {
    fs::remove(wiki.path("pages/p.md"));
    EXPECT_EQ(::mkfifo(wiki.path("pages/p.md").c_str(), 0600), 0);
    return tl::unexpected(base::OsError{"disk full"});
  });
  auto written = write_page(wiki.wiki(), "pages/p.md", "New ^b-NewNew01\n");
  base::set_before_rename_hook_for_tests({});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(),
            "io error: disk full (the index keeps the new text of pages/p.md until the next sync: not a regular "
            "file)");
  fs::remove(wiki.path("pages/p.md"));
  ASSERT_TRUE(sync_index(wiki.wiki()));
  EXPECT_EQ(wiki.count("pages"), 0);
}

// Mended: a write killed between its temporary file and the rename left
// ".{page}.tmp-XXXXXX" for good. The next write in that folder removes such
// files there, the next sync everywhere it looks; nothing else is touched.
TEST(PageCommitTest, StaleTemporaryFilesAreRemovedByTheNextWriteAndTheNextSync) {
  WikiFixture wiki;
  const std::vector<std::string> stale_here = {"pages/.a.md.tmp-Ab12Cd", "pages/.B.MD.tmp-zzzzz9"};
  const std::vector<std::string> stale_elsewhere = {"notes/.c.md.tmp-XyZ123", ".top.md.tmp-000000"};
  const std::vector<std::string> kept = {
      "pages/.a.txt.tmp-Ab12Cd",  // not a page's
      "pages/.a.md.tmp-Ab12C",    // five letters
      "pages/.a.md.tmp-Ab_2Cd",   // not a letter or digit
      "pages/a.md.tmp-Ab12Cd",    // no leading dot
      "pages/..tmp-Ab12Cd",       // no page name
      ".index/.x.md.tmp-Ab12Cd",  // never walked
  };
  for (const auto& list : {stale_here, stale_elsewhere, kept}) {
    for (const std::string& file : list) wiki.write(file, "partial");
  }
  fs::create_directories(wiki.path("pages/.d.md.tmp-Ab12Cd"));                           // a folder
  fs::create_symlink("../notes/.c.md.tmp-XyZ123", wiki.path("pages/.l.md.tmp-Ab12Cd"));  // a link
  auto present = [&](const std::string& file) {
    return fs::symlink_status(wiki.path(file)).type() != fs::file_type::not_found;
  };

  ASSERT_TRUE(write_page(wiki.wiki(), "pages/new.md", "New\n"));
  for (const std::string& file : stale_here) EXPECT_FALSE(present(file)) << file;
  for (const auto& list : {stale_elsewhere, kept}) {
    for (const std::string& file : list) EXPECT_TRUE(present(file)) << file;
  }

  ASSERT_TRUE(sync_index(wiki.wiki()));
  for (const std::string& file : stale_elsewhere) EXPECT_FALSE(present(file)) << file;
  for (const std::string& file : kept) EXPECT_TRUE(present(file)) << file;
  EXPECT_TRUE(fs::is_directory(wiki.path("pages/.d.md.tmp-Ab12Cd")));
  EXPECT_TRUE(fs::is_symlink(wiki.path("pages/.l.md.tmp-Ab12Cd")));
  EXPECT_EQ(read_file(wiki.path("pages/new.md")), "New\n");
}

}  // namespace
}  // namespace core::index::writeback
