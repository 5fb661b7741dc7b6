/*
 * Uses two lock files per task, one for exclusion and one as a stop signal. The signal has no
 * content: the cancel file being held is the request. A canceller holds it while it waits for the
 * task lock, and the run sees this by probing through CancelWatch, so the request ends when its
 * holder lets go.
 */
#include "core/index/workflow/task_lock.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/base/content_hash.h"
#include "core/base/os_error.h"
#include "core/wiki_root.h"

namespace core::index::workflow {
namespace {

constexpr std::string_view kTaskLockSuffix = ".lock";
constexpr std::string_view kCancelLockSuffix = ".cancel";

// The lock file of `task_id` with `suffix`, its folder created.
base::WikiResult<std::filesystem::path> lock_file(const WikiIndex& wiki, std::string_view task_id,
                                                  std::string_view suffix) {
  if (auto writable = wiki.require_writable(); !writable) return base::fail(std::move(writable.error()));
  const std::filesystem::path dir = wiki.root() / kIndexDirName / kTaskLockDirName;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());
  // Named by a hash of the id, so the same id leads each process to the same file whatever
  // characters it has.
  return dir / (base::content_hash(task_id) + std::string(suffix));
}

// The task lock when it is free; nothing while another holder has it.
base::WikiResult<std::optional<base::FileLock>> try_task_lock(const WikiIndex& wiki, std::string_view task_id) {
  auto file = lock_file(wiki, task_id, kTaskLockSuffix);
  if (!file) return base::fail(std::move(file.error()));
  auto lock = base::FileLock::try_acquire(*file);
  if (!lock) return base::fail(lock.error().to_wiki_error());
  return std::move(*lock);
}

}  // namespace

base::WikiResult<base::FileLock> try_lock_task(const WikiIndex& wiki, std::string_view task_id) {
  auto lock = try_task_lock(wiki, task_id);
  if (!lock) return base::fail(std::move(lock.error()));
  if (!*lock) {
    return base::fail(base::WikiError::other(
        fmt::format("workflow task {} is being applied elsewhere; try again when that run has finished", task_id),
        base::WikiError::Reason::TaskBusy));
  }
  return std::move(**lock);
}

base::WikiResult<base::FileLock> lock_task_stopping_its_run(const WikiIndex& wiki, std::string_view task_id) {
  auto free = try_task_lock(wiki, task_id);
  if (!free) return base::fail(std::move(free.error()));
  // No run to stop, so no request is raised.
  if (*free) return std::move(**free);
  auto cancel_file = lock_file(wiki, task_id, kCancelLockSuffix);
  if (!cancel_file) return base::fail(std::move(cancel_file.error()));
  // A second cancel of the same task queues here. The request is held until this function returns,
  // by which time the task lock has been obtained.
  auto request = base::FileLock::acquire(*cancel_file);
  if (!request) return base::fail(request.error().to_wiki_error());
  auto task_file = lock_file(wiki, task_id, kTaskLockSuffix);
  if (!task_file) return base::fail(std::move(task_file.error()));
  auto lock = base::FileLock::acquire(*task_file);
  if (!lock) return base::fail(lock.error().to_wiki_error());
  return std::move(*lock);
}

CancelWatch::CancelWatch(const WikiIndex& wiki, std::string_view task_id) {
  // On failure the path stays empty and requested() answers false, so the run goes on without a
  // watch.
  if (auto file = lock_file(wiki, task_id, kCancelLockSuffix)) cancel_file_ = std::move(*file);
}

bool CancelWatch::requested() const {
  if (cancel_file_.empty()) return false;
  // Must not wait: the run holds the task lock while it probes, and the canceller holds this file
  // while waiting for that lock, so a blocking call would deadlock.
  auto probe = base::FileLock::try_acquire(cancel_file_);
  // True only when the probe worked and found the file held. An error counts as no request, and a
  // lock won by the probe is released on return.
  return probe && !*probe;
}

}  // namespace core::index::workflow
