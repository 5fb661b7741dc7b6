#include "core/index/workflow/task_lock.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/base/content_hash.h"
#include "core/base/os_error.h"
#include "core/wiki_root.h"

namespace core::index::workflow {

base::WikiResult<base::FileLock> try_lock_task(const WikiIndex& wiki, std::string_view task_id) {
  const std::filesystem::path dir = wiki.root() / kIndexDirName / kTaskLockDirName;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());
  auto lock = base::FileLock::try_acquire(dir / (base::content_hash(task_id) + ".lock"));
  if (!lock) return base::fail(lock.error().to_wiki_error());
  if (!*lock) {
    return base::fail(base::WikiError::other(
        fmt::format("workflow task {} is being applied elsewhere; try again when that run has finished", task_id)));
  }
  return std::move(**lock);
}

}  // namespace core::index::workflow
