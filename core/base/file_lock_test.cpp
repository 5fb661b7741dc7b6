/*
 * Checks the lock from both sides: against a forked child and against a second holder in the same
 * process. The inner scope of the first test ends the holder's life, and only after it must the
 * lock be free again.
 */
#include "core/base/file_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/test_support/temp_dir.h"

namespace core::base {
namespace {

// Whether another process finds the lock free (a child tries and reports).
bool free_for_another_process(const std::filesystem::path& lock_file) {
  // The child inherits the parent's descriptor, but try_acquire opens the file anew, so the
  // parent's lock still excludes it.
  pid_t pid = ::fork();
  if (pid == 0) {
    // _exit ends the child without running the parent's test code or destructors; its own lock
    // goes with the process.
    auto lock = FileLock::try_acquire(lock_file);
    ::_exit(lock && lock->has_value() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An error or a crash in the child also counts as "not free".
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileLock, ExcludesOthersUntilReleased) {
  test_support::TempDir dir;
  const auto lock_file = dir / "write.lock";
  {
    auto held = FileLock::acquire(lock_file);
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_FALSE(free_for_another_process(lock_file));
    auto second = FileLock::try_acquire(lock_file);  // a second holder in the same process
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
  }
  EXPECT_TRUE(free_for_another_process(lock_file));
  auto again = FileLock::try_acquire(lock_file);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_value());
}

TEST(FileLock, MissingFolderIsTheSystemsError) {
  test_support::TempDir dir;
  auto lock = FileLock::acquire(dir / "no-such-folder" / "write.lock");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace core::base
