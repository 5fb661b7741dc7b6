#include "core/base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/unique_fd.h"

namespace core::base {

OsResult<void> read_whole_file(const std::filesystem::path& file, std::string& out) {
  UniqueFd owned(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!owned.valid()) return tl::unexpected(OsError::from_errno(errno));
  const int fd = owned.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return tl::unexpected(OsError::from_errno(errno));
  out.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  size_t used = 0;
  while (true) {
    if (used == out.size()) out.resize(out.size() + 4096);  // the file grew, or a size of 0 was reported
    ssize_t got = ::read(fd, out.data() + used, out.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(OsError::from_errno(errno));
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  out.resize(used);
  return {};
}

}  // namespace core::base
