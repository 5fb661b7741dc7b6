#pragma once
// The per-task lock: whoever changes a stored task (plan application, cancel,
// resume) holds it for the whole read-change-save sequence, so that two
// processes never run one task's operations twice or write over each other's
// saves. It is separate from the wiki's write lock (write_lock.h), which the
// page writers take for each page while the task lock is held.
//
// A cancel that finds the task under way asks the run to stop: it holds the
// task's cancel lock while it waits for the task lock, and plan application
// looks for a holder of the cancel lock before each operation
// (CancelWatch), then stops and settles the task as cancelled. A
// request lives only as long as the process that made it, so a cancel that
// dies while it waits leaves no request behind.
//
// The lock files are root/.index/workflow-locks/{hash}.lock and
// {hash}.cancel, the hash being the content hash of the task id (ids are
// outside input and never become part of a path). Lock files are never
// removed (see core/base/file_lock.h).

#include <filesystem>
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
// finished" (reason TaskBusy) when another holder (another process, or another lock object in
// this one) has it, with Other "the wiki is read-only: {root}" for a wiki
// whose index could only be opened for reading, and with Io when the lock
// file cannot be made or locked.
[[nodiscard]] base::WikiResult<base::FileLock> try_lock_task(const WikiIndex& wiki, std::string_view task_id);

// Cancel's way in: takes the lock of `task_id` at once when it is free;
// otherwise asks the run that holds it to stop (the cancel lock, held until
// the task lock is ours) and waits for the task lock. Fails as
// try_lock_task does for a read-only wiki, and with Io when a lock file
// cannot be made or locked.
[[nodiscard]] base::WikiResult<base::FileLock> lock_task_stopping_its_run(const WikiIndex& wiki,
                                                                          std::string_view task_id);

// What a run asks before each operation: whether a cancel waits for it
// (holds the cancel lock of its task). A lock file that cannot be made or
// opened reads as no request.
class CancelWatch {
 public:
  CancelWatch(const WikiIndex& wiki, std::string_view task_id);
  bool requested() const;

 private:
  std::filesystem::path cancel_file_;  // empty when its folder cannot be made
};

}  // namespace core::index::workflow
