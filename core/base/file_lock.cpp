/*
 * Takes flock locks on a freshly opened lock file and moves the descriptor into the FileLock, so
 * closing that descriptor releases the lock. The two waiting forms differ only in the flock
 * operation they pass to a shared helper. The non-waiting form has its own loop, because there a
 * lock held elsewhere is a result and not an error.
 */
#include "core/base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace core::base {
namespace {

OsResult<UniqueFd> open_lock_file(const std::filesystem::path& lock_file) {
  // O_CLOEXEC matters for the lock too: a program started by exec would otherwise inherit the
  // descriptor and could keep the lock held.
  UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) return tl::unexpected(OsError::from_errno(errno));
  return fd;
}

OsResult<UniqueFd> lock_waiting(const std::filesystem::path& lock_file, int operation) {
  auto fd = open_lock_file(lock_file);
  if (!fd) return tl::unexpected(fd.error());
  while (::flock(fd->get(), operation) != 0) {
    if (errno != EINTR) return tl::unexpected(OsError::from_errno(errno));
  }
  return fd;
}

}  // namespace

OsResult<FileLock> FileLock::acquire(const std::filesystem::path& lock_file) {
  return lock_waiting(lock_file, LOCK_EX).map([](UniqueFd&& fd) { return FileLock(std::move(fd)); });
}

OsResult<FileLock> FileLock::acquire_shared(const std::filesystem::path& lock_file) {
  return lock_waiting(lock_file, LOCK_SH).map([](UniqueFd&& fd) { return FileLock(std::move(fd)); });
}

OsResult<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& lock_file) {
  auto fd = open_lock_file(lock_file);
  if (!fd) return tl::unexpected(fd.error());
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    // Success holding an empty optional means "busy", which callers must tell apart from an error.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return tl::unexpected(OsError::from_errno(errno));
  }
  return std::optional<FileLock>(FileLock(std::move(*fd)));
}

}  // namespace core::base
