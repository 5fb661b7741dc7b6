/*
 * Offers the remaining bytes to write() until none are left, so an empty view makes no system
 * call.
 */
#include "core/base/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace core::base {

OsResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(OsError::from_errno(errno));
    }
    // If 4 of 10 bytes were taken, the next round offers the other 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace core::base
