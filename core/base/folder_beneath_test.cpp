/*
 * Runs open_folder_beneath over a table of paths in a real temporary tree that has links leading
 * both outside and back inside. Each row gives the path, whether to create, and the expected
 * errno. Afterwards the tree is checked for what creation did and did not leave behind.
 */
#include "core/base/folder_beneath.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/test_support/temp_dir.h"

namespace core::base {
namespace {

namespace fs = std::filesystem;

// The folder an open descriptor names.
fs::path folder_of(const UniqueFd& fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd.get())); }

TEST(FolderBeneath, OpensAndCreatesFoldersAndRefusesEveryLinkOnTheWay) {
  test_support::TempDir dir;
  test_support::TempDir outside;
  dir.write("a/b/file.md", "x");
  fs::create_directory_symlink(outside.path(), dir / "out");
  // This link stays inside the base, so refusing it shows that links are rejected as such and not
  // just for where they lead.
  fs::create_directory_symlink(dir / "a", dir / "a/b/back");
  auto root = open_folder(dir.path());
  ASSERT_TRUE(root);

  struct Case {
    const char* relative;
    bool create;
    int error;  // 0: opened
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", false, 0},
           {"a/./b", false, 0},
           {"a/new/deeper", true, 0},  // created on the way
           {"a/none", false, ENOENT},
           {"out", true, ELOOP},  // a link, inside or out, is never entered
           {"out/x", true, ELOOP},
           {"a/b/back/b", false, ELOOP},
           {"a/b/file.md", true, ENOTDIR},
           {"a/b/file.md/x", true, ENOTDIR},
           {"../x", true, EXDEV},
           {"a/../a", false, EXDEV},
           {"/tmp", false, EXDEV},
       }) {
    auto opened = open_folder_beneath(root->get(), c.relative, c.create);
    if (c.error == 0) {
      ASSERT_TRUE(opened) << c.relative << ": " << opened.error();
      // The descriptor is compared by the folder it really names; canonical() resolves links in
      // the temporary path itself and drops the trailing slash that joining "" adds.
      EXPECT_EQ(folder_of(*opened), fs::canonical(dir / c.relative)) << c.relative;
    } else {
      ASSERT_FALSE(opened) << c.relative;
      EXPECT_EQ(opened.error(), c.error) << c.relative;
    }
  }
  EXPECT_TRUE(fs::is_directory(dir / "a/new/deeper"));
  // The "out/x" row asked for creation, so a link that was followed would have left a folder here.
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace core::base
