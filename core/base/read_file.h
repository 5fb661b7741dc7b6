#pragma once
// Reading a whole file into memory.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "core/base/os_error.h"

namespace core::base {

// Reads every byte of `file` into `out`, replacing its content (the buffer is
// reused, so callers reading many files keep one). A failure to open or read
// is the system's error; `out` then holds an unspecified part of the file.
[[nodiscard]] OsResult<void> read_whole_file(const std::filesystem::path& file, std::string& out);

// Why read_regular_file read nothing.
struct FileReadFailure {
  enum class Kind {
    System,      // opening, examining or reading failed: `error` is the errno (EISDIR for a folder)
    NotRegular,  // a FIFO, device or socket (symbolic links followed)
    TooLarge,    // more than the limit: `size` is the size found (at least limit + 1)
  };
  Kind kind = Kind::System;
  int error = 0;
  uint64_t size = 0;
  uint64_t limit = 0;

  // The message: the system's for System, else "not a regular file", or
  // "file too large: {size} bytes, the limit is {limit} bytes".
  OsError os_error() const;
};

// Reads the whole of a regular file of at most `limit` bytes into `out`
// (reused as read_whole_file does) and returns its metadata as read after
// the content. The file is opened without blocking and never as a
// controlling terminal, so a FIFO or device cannot make it wait; anything but
// a regular file is refused before a byte is read, and so is a file larger
// than the limit; a file that grows past the limit while it is read is
// refused too. Memory use is bounded by the limit.
[[nodiscard]] tl::expected<struct stat, FileReadFailure> read_regular_file(const std::filesystem::path& file,
                                                                           uint64_t limit, std::string& out);

// read_regular_file of the entry `name` of the open folder `folder_fd`,
// never through a symbolic link (a link fails with ELOOP).
[[nodiscard]] tl::expected<struct stat, FileReadFailure> read_regular_file_at(int folder_fd, const std::string& name,
                                                                              uint64_t limit, std::string& out);

}  // namespace core::base
