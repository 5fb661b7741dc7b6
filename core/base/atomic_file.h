#pragma once
// Replacing a file's content atomically: readers and a crash see either the
// old bytes or the new ones, never a truncated or half-written file.
//
// The new bytes go to a temporary file in the same folder (so the rename
// stays on one file system), which is flushed to disk, given the permission
// bits of the file it replaces (or 0666 less the umask for a new file) and
// renamed over the target; the folder is then flushed so the rename itself
// survives a crash. On any failure the temporary file is removed and the
// target is untouched.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/base/os_error.h"

namespace core::base {

// Writes `bytes` to `target` as described above. The target's folder must
// exist. A target that is a symbolic link is replaced by a regular file at
// the link's own path. Fails with the system's error of the first step that
// fails (creating, writing or flushing the temporary file, the rename).
[[nodiscard]] OsResult<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Tests only: called after the temporary file is complete and before the
// rename; a non-empty result is taken as that step's failure (an empty
// function, the default, does nothing).
using BeforeRenameHook = std::function<OsResult<void>(const std::filesystem::path& temp_file)>;
void set_before_rename_hook_for_tests(BeforeRenameHook hook);

}  // namespace core::base
