#pragma once
// Reading a whole file into memory.

#include <filesystem>
#include <string>

#include "core/base/os_error.h"

namespace core::base {

// Reads every byte of `file` into `out`, replacing its content (the buffer is
// reused, so callers reading many files keep one). A failure to open or read
// is the system's error; `out` then holds an unspecified part of the file.
[[nodiscard]] OsResult<void> read_whole_file(const std::filesystem::path& file, std::string& out);

}  // namespace core::base
