#include "core/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "core/base/unique_fd.h"

namespace core::base {
namespace {

std::mutex& hook_mutex() {
  static std::mutex mu;
  return mu;
}

BeforeRenameHook& hook() {
  static BeforeRenameHook h;
  return h;
}

OsResult<void> run_hook(const std::filesystem::path& temp_file) {
  BeforeRenameHook h;
  {
    std::lock_guard lock(hook_mutex());
    h = hook();
  }
  if (h) return h(temp_file);
  return {};
}

mode_t current_umask() {
  // umask can only be read by setting it; the process is single-minded about
  // it (nothing else here changes it), so set it back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

OsResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(OsError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Removes the temporary file unless the rename consumed it.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

void set_before_rename_hook_for_tests(BeforeRenameHook h) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(h);
}

OsResult<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) return tl::unexpected(OsError::from_errno(errno));
  TempFile temp(pattern);

  mode_t mode = 0666 & ~current_umask();
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  if (::fchmod(fd.get(), mode) != 0) return tl::unexpected(OsError::from_errno(errno));

  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return tl::unexpected(OsError::from_errno(errno));
  if (::close(fd.release()) != 0) return tl::unexpected(OsError::from_errno(errno));
  if (auto hooked = run_hook(temp.path()); !hooked) return hooked;

  if (::rename(temp.path().c_str(), target.c_str()) != 0) return tl::unexpected(OsError::from_errno(errno));
  temp.keep();

  // Flush the folder so the rename survives a crash; a folder that cannot be
  // opened for this (unusual permissions) leaves the rename as it is.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid() && ::fsync(dir.get()) != 0 && errno != EINVAL) return tl::unexpected(OsError::from_errno(errno));
  return {};
}

}  // namespace core::base
