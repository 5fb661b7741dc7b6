/*
 * Checks the walk in two ways: against real temporary trees through SystemFolderLister, for order,
 * name rules and links, and against a FakeLister whose maps supply listings and errno values that
 * are hard to provoke on disk. Expected ids are compared as whole ordered vectors, so a stray,
 * missing or misplaced page fails the test. The last test also feeds its walks to
 * sheltering_prefix.
 */
#include "core/index/page_walk.h"

#include <cerrno>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "core/test_support/temp_dir.h"

namespace core::index {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ids_of(const PageWalk& walk) {
  std::vector<std::string> ids;
  for (const WalkedFile& f : walk.files) ids.push_back(f.page_id);
  return ids;
}

TEST(PageWalk, FindsMarkdownFilesInByteOrderDepthFirst) {
  test_support::TempDir tmp;
  // Names that must be left out are mixed in: "c.markdown", "d.txt", "e.mdx" and the bare ".md".
  for (std::string_view rel : {"b.md", "a.MD", "B.md", "c.markdown", "d.txt", "e.mdx", ".md", "sub/z.md",
                               "sub/inner/y.Md", "sub0/x.md", "é.md", "pages/p.md"}) {
    tmp.write(rel, "x");
  }
  PageWalk walk = walk_page_files(tmp.path(), SystemFolderLister());
  // Byte order: upper case before lower case, "sub" before "sub0", UTF-8 last.
  EXPECT_EQ(ids_of(walk), (std::vector<std::string>{"B.md", "a.MD", "b.md", "pages/p.md", "sub/inner/y.Md", "sub/z.md",
                                                    "sub0/x.md", "é.md"}));
  EXPECT_EQ(walk.files.front().path, tmp.path() / "B.md");
  EXPECT_TRUE(walk.unreadable_folders.empty());
  EXPECT_TRUE(walk.unknown_entries.empty());
}

TEST(PageWalk, SkipsIndexFoldersByExactName) {
  test_support::TempDir tmp;
  tmp.write(".index/x.md", "x");
  tmp.write("pages/.index/y.md", "x");
  // This folder lies below the root's own level, so the name has to be tested at each depth. The
  // next two names differ from it by case or by a suffix and must be kept.
  tmp.write(".Index/z.md", "x");
  tmp.write("pages/.index.md", "x");
  EXPECT_EQ(ids_of(walk_page_files(tmp.path(), SystemFolderLister())),
            (std::vector<std::string>{".Index/z.md", "pages/.index.md"}));

  // A root inside a folder named ".index" has no pages at all.
  tmp.write(".index/wiki/a.md", "x");
  // The walk starts below ".index" and never meets it as an entry, so only the check of the root's
  // own components can stop it.
  EXPECT_TRUE(walk_page_files(tmp / ".index/wiki", SystemFolderLister()).files.empty());
}

TEST(PageWalk, FollowsLinksToFilesButNotToFolders) {
  test_support::TempDir tmp;
  tmp.write("real/a.md", "x");
  tmp.write("outside/b.md", "x");
  // If this link were entered, "linked/b.md" would turn up beside "outside/b.md" in the ids below.
  fs::create_directory_symlink(tmp / "outside", tmp / "linked");
  fs::create_symlink(tmp / "real/a.md", tmp / "alias.md");
  // Following this link fails with ENOENT, which makes it Gone, so it is missing from the files
  // despite its page name. The two links below point to themselves and fail with ELOOP, which
  // makes them Unknown.
  fs::create_symlink(tmp / "missing.md", tmp / "dangling.md");
  fs::create_symlink("loop.md", tmp / "loop.md");  // cannot be examined: listed so that indexing reports it
  fs::create_symlink("knot", tmp / "knot");        // cannot be examined, not a page name: may be a folder
  PageWalk walk = walk_page_files(tmp.path(), SystemFolderLister());
  EXPECT_EQ(ids_of(walk), (std::vector<std::string>{"alias.md", "loop.md", "outside/b.md", "real/a.md"}));
  EXPECT_EQ(walk.unknown_entries, (std::vector<std::string>{"knot/"}));
}

// Lists folders from a map; a folder mapped to an errno cannot be listed.
class FakeLister final : public FolderLister {
 public:
  std::map<fs::path, std::vector<FolderEntry>> folders;
  std::map<fs::path, int> failures;

  // Failures are looked up first, so a folder present in both maps fails; the end of the last test
  // relies on this. A folder in neither map counts as vanished.
  tl::expected<std::vector<FolderEntry>, int> list(const fs::path& folder) const override {
    if (auto f = failures.find(folder); f != failures.end()) return tl::unexpected(f->second);
    if (auto it = folders.find(folder); it != folders.end()) return it->second;
    return tl::unexpected(ENOENT);
  }
};

TEST(PageWalk, RecordsFoldersThatCannotBeListed) {
  const fs::path root = "/wiki";
  FakeLister lister;
  // Given out of byte order, as a lister may do. The last two have page names, yet their kinds
  // keep them out of the files.
  lister.folders[root] = {{"pages", EntryKind::Folder},     {"locked", EntryKind::Folder},
                          {"gone", EntryKind::Folder},      {"odd", EntryKind::Unknown},
                          {"vanished.md", EntryKind::Gone}, {"pipe.md", EntryKind::Other}};
  lister.folders[root / "pages"] = {{"a.md", EntryKind::File}};
  lister.failures[root / "locked"] = EACCES;
  lister.failures[root / "gone"] = ENOENT;  // vanished since the listing: passed over
  PageWalk walk = walk_page_files(root, lister);
  EXPECT_EQ(ids_of(walk), (std::vector<std::string>{"pages/a.md"}));
  EXPECT_EQ(walk.unreadable_folders, (std::vector<std::string>{"locked/"}));
  EXPECT_EQ(walk.unknown_entries, (std::vector<std::string>{"odd/"}));
  EXPECT_EQ(sheltering_prefix(walk, "locked/x.md"), "locked/");
  EXPECT_EQ(sheltering_prefix(walk, "odd/deep/y.md"), "odd/");
  // The slash that ends "locked/" keeps a sibling whose name merely begins with the same letters
  // from matching.
  EXPECT_EQ(sheltering_prefix(walk, "lockedx.md"), std::nullopt);
  // "pages" was listed in full, so a page absent from it is really gone and gets no prefix.
  EXPECT_EQ(sheltering_prefix(walk, "pages/b.md"), std::nullopt);

  // The root still has its listing in `folders`, but the failure wins and nothing below it is
  // visited.
  lister.failures[root] = EACCES;
  PageWalk none = walk_page_files(root, lister);
  EXPECT_TRUE(none.files.empty());
  EXPECT_EQ(none.unreadable_folders, (std::vector<std::string>{""}));
  // An empty prefix is still a match, unlike nullopt: with the root unreadable, any page may still
  // exist.
  EXPECT_EQ(sheltering_prefix(none, "any/page.md"), "");
}

}  // namespace
}  // namespace core::index
