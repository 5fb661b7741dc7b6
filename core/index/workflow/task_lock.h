#pragma once
// The per-task lock: whoever changes a stored task (plan application, cancel,
// resume) holds it for the whole read-change-save sequence, so that two
// processes never run one task's operations twice or write over each other's
// saves. It is separate from the wiki's write lock (write_lock.h), which the
// page writers take for each page while the task lock is held.
//
// The lock file is root/.index/workflow-locks/{hash}.lock, the hash being the
// content hash of the task id (ids are outside input and never become part of
// a path). Lock files are never removed (see core/base/file_lock.h).

#include <string_view>

#include "core/base/file_lock.h"
#include "core/base/wiki_error.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

// The folder of the lock files inside the index folder. Do not rename:
// processes of different versions must agree on it.
inline constexpr std::string_view kTaskLockDirName = "workflow-locks";

// Takes the lock of `task_id` without waiting. Fails with Other "workflow
// task {id} is being applied elsewhere; try again when that run has
// finished" when another holder (another process, or another lock object in
// this one) has it, and with Io when the lock file cannot be made or locked.
[[nodiscard]] base::WikiResult<base::FileLock> try_lock_task(const WikiIndex& wiki, std::string_view task_id);

}  // namespace core::index::workflow
