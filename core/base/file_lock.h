#pragma once
// FileLock: an exclusive advisory lock (flock) on a lock file, held for the
// life of the object and released when it goes away (also when the process
// dies, so a crash never leaves a wiki locked).
//
// The lock file is created when missing and is never renamed or deleted: a
// lock on a file that is later replaced by rename would stay on the old
// inode and exclude nobody. Locks exclude other processes and also other
// FileLock objects of the same process (each holds its own open file), so a
// thread must not take a lock it already holds.

#include <filesystem>
#include <optional>

#include <tl/expected.hpp>

#include "core/base/os_error.h"
#include "core/base/unique_fd.h"

namespace core::base {

class FileLock {
 public:
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() = default;

  // Opens or creates `lock_file` (its folder must exist) and waits until the
  // exclusive lock is ours. Fails with the system's error when the file
  // cannot be opened or locked.
  [[nodiscard]] static OsResult<FileLock> acquire(const std::filesystem::path& lock_file);

  // As acquire, but does not wait: nullopt when another holder has the lock.
  [[nodiscard]] static OsResult<std::optional<FileLock>> try_acquire(const std::filesystem::path& lock_file);

  // As acquire, but the lock is shared: any number of shared holders at once,
  // while they exclude (and wait for) an exclusive one.
  [[nodiscard]] static OsResult<FileLock> acquire_shared(const std::filesystem::path& lock_file);

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace core::base
