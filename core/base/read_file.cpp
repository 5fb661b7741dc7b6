#include "core/base/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/base/unique_fd.h"

namespace core::base {
namespace {

// Never blocking on a FIFO or device, never a controlling terminal.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

tl::unexpected<FileReadFailure> system_failure(int err) {
  return tl::unexpected(FileReadFailure{FileReadFailure::Kind::System, err != 0 ? err : EIO, 0, 0});
}

tl::unexpected<FileReadFailure> too_large(uint64_t size, uint64_t limit) {
  return tl::unexpected(FileReadFailure{FileReadFailure::Kind::TooLarge, 0, size, limit});
}

}  // namespace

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

OsError FileReadFailure::os_error() const {
  switch (kind) {
    case Kind::System:
      return OsError::from_errno(error);
    case Kind::NotRegular:
      return OsError{"not a regular file"};
    case Kind::TooLarge:
      break;
  }
  return OsError{fmt::format("file too large: {} bytes, the limit is {} bytes", size, limit)};
}

namespace {

// read_regular_file of a file opened by the caller (-1 with errno set when
// the open failed).
tl::expected<struct stat, FileReadFailure> read_opened_regular_file(UniqueFd owned, uint64_t limit, std::string& out) {
  if (!owned.valid()) return system_failure(errno);
  const int fd = owned.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return system_failure(errno);
  if (S_ISDIR(st.st_mode)) return system_failure(EISDIR);  // as reading it would say
  if (!S_ISREG(st.st_mode)) return tl::unexpected(FileReadFailure{FileReadFailure::Kind::NotRegular, 0, 0, 0});
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size > limit) return too_large(size, limit);
  // The size read first is taken as the end when the metadata read after the
  // content still gives it, which spares the read that would find the end.
  out.resize(static_cast<size_t>(size));
  size_t used = 0;
  while (true) {
    if (used == out.size()) {
      if (::fstat(fd, &st) != 0) return system_failure(errno);
      if (static_cast<uint64_t>(st.st_size) == used) break;
      if (used > limit) return too_large(used, limit);
      // The file grew: read on, one byte past the limit at most.
      out.resize(static_cast<size_t>(std::min<uint64_t>(used + 65536, limit + 1)));
    }
    const ssize_t got = ::read(fd, out.data() + used, out.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (got == 0) {
      if (::fstat(fd, &st) != 0) return system_failure(errno);
      break;
    }
    used += static_cast<size_t>(got);
  }
  out.resize(used);
  if (used > limit) return too_large(used, limit);
  return st;
}

}  // namespace

tl::expected<struct stat, FileReadFailure> read_regular_file(const std::filesystem::path& file, uint64_t limit,
                                                             std::string& out) {
  return read_opened_regular_file(UniqueFd(::open(file.c_str(), kReadFlags)), limit, out);
}

tl::expected<struct stat, FileReadFailure> read_regular_file_at(int folder_fd, const std::string& name, uint64_t limit,
                                                                std::string& out) {
  return read_opened_regular_file(UniqueFd(::openat(folder_fd, name.c_str(), kReadFlags | O_NOFOLLOW)), limit, out);
}

}  // namespace core::base
