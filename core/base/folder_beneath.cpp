#include "core/base/folder_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace core::base {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// openat2 with the whole path beneath the base and no link anywhere on it;
// -1 with errno set on failure (ENOSYS where the kernel lacks it).
int open_beneath_in_one_call(int base_fd, const std::string& relative) {
#ifdef SYS_openat2
  struct open_how how {};
  // Without O_NOFOLLOW: a link as the last component is then refused by
  // RESOLVE_NO_SYMLINKS (ELOOP), not taken for a file that is no folder.
  how.flags = static_cast<uint64_t>(kFolderFlags & ~O_NOFOLLOW);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, base_fd, relative.c_str(), &how, sizeof how));
#else
  (void)base_fd;
  (void)relative;
  errno = ENOSYS;
  return -1;
#endif
}

// Opens one component below `parent`; a link fails with ELOOP.
int open_one(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), kFolderFlags);
  if (fd >= 0 || errno != ENOTDIR) return fd;
  struct stat st {};
  errno = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  return -1;
}

// One component below `parent`, created first when asked and missing.
int open_component(int parent, const std::string& name, bool create) {
  int fd = open_one(parent, name);
  if (fd >= 0 || errno != ENOENT || !create) return fd;
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  return open_one(parent, name);
}

}  // namespace

tl::expected<UniqueFd, int> open_folder(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return tl::unexpected(errno);
  return fd;
}

tl::expected<UniqueFd, int> open_folder_beneath(int base_fd, const std::filesystem::path& relative, bool create) {
  if (relative.is_absolute()) return tl::unexpected(EXDEV);
  std::filesystem::path joined;  // without "." parts or repeated separators
  for (const std::filesystem::path& part : relative) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return tl::unexpected(EXDEV);
    joined /= part;
  }

  UniqueFd fd(open_beneath_in_one_call(base_fd, joined.empty() ? std::string(".") : joined.native()));
  if (fd.valid()) return fd;
  // A missing folder is created component by component below; a kernel
  // without openat2 (or a filter refusing it) gets the walk alone.
  const int err = errno;
  if (err != ENOENT && err != ENOSYS && err != EPERM && err != EAGAIN && err != E2BIG) return tl::unexpected(err);

  UniqueFd current(::fcntl(base_fd, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return tl::unexpected(errno);
  for (const std::filesystem::path& part : joined) {
    UniqueFd next(open_component(current.get(), part.native(), create));
    if (!next.valid()) return tl::unexpected(errno);
    current = std::move(next);
  }
  return current;
}

}  // namespace core::base
