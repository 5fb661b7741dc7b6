#pragma once
// Writing to a file descriptor: the loop that every whole write needs
// (short writes, interrupted calls).

#include <string_view>

#include "core/base/os_error.h"

namespace core::base {

// Writes all of `bytes` to `fd`, going on after short writes and signals.
// Fails with the system's error of the write that failed.
[[nodiscard]] OsResult<void> write_all(int fd, std::string_view bytes);

}  // namespace core::base
