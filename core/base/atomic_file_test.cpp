/*
 * Checks replace_file_atomically on real files in a temporary folder: content, permission bits and
 * what is left behind when a step fails. The failing cases use the before-rename hook, which stops
 * the write after the temporary file is complete, and a folder that does not exist.
 */
#include "core/base/atomic_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/test_support/temp_dir.h"

namespace core::base {
namespace {

// Names starting with a dot are counted too, so a leftover temporary file shows up.
size_t entries_in(const std::filesystem::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

mode_t mode_of(const std::filesystem::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class AtomicFile : public ::testing::Test {
 protected:
  // The hook is process-wide and may refer to locals of a test, so it must not outlive that test.
  void TearDown() override { set_before_rename_hook_for_tests({}); }
  test_support::TempDir dir_;
};

TEST_F(AtomicFile, ReplacesContentAndKeepsPermissionBits) {
  dir_.write("page.md", "old text that is longer than the new one");
  // 0640 differs from the 0600 the temporary file is created with, so a mode left as created would
  // show.
  ASSERT_EQ(::chmod((dir_ / "page.md").c_str(), 0640), 0);
  ASSERT_TRUE(replace_file_atomically(dir_ / "page.md", "new"));
  EXPECT_EQ(dir_.read("page.md"), "new");
  EXPECT_EQ(mode_of(dir_ / "page.md"), 0640u);
  EXPECT_EQ(entries_in(dir_.path()), 1u);  // no temporary file left behind
}

TEST_F(AtomicFile, CreatesANewFile) {
  // The explicit length keeps the zero byte and what follows it.
  ASSERT_TRUE(replace_file_atomically(dir_ / "new.md", std::string("a\0b", 3)));
  EXPECT_EQ(dir_.read("new.md"), std::string("a\0b", 3));
}

TEST_F(AtomicFile, AFailureBeforeTheRenameLeavesTheOldFileIntact) {
  dir_.write("page.md", "old");
  std::filesystem::path seen;
  set_before_rename_hook_for_tests([&](const std::filesystem::path& temp) -> OsResult<void> {
    seen = temp;
    EXPECT_EQ(dir_.read(temp.filename().string()), "new");  // complete before the rename
    return tl::unexpected(OsError{"simulated crash"});
  });
  auto r = replace_file_atomically(dir_ / "page.md", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "simulated crash");
  EXPECT_EQ(dir_.read("page.md"), "old");
  EXPECT_FALSE(seen.empty());
  EXPECT_FALSE(std::filesystem::exists(seen));
  EXPECT_EQ(entries_in(dir_.path()), 1u);
}

TEST_F(AtomicFile, MissingFolderFails) {
  auto r = replace_file_atomically(dir_ / "none" / "page.md", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace core::base
