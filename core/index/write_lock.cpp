#include "core/index/write_lock.h"

#include "core/wiki_root.h"

namespace core::index {

base::WikiResult<base::FileLock> lock_wiki_for_writing(const WikiIndex& wiki) {
  return lock_wiki_for_writing(wiki.root());
}

base::WikiResult<base::FileLock> lock_wiki_for_writing(const std::filesystem::path& root) {
  auto lock = base::FileLock::acquire(root / kIndexDirName / kWriteLockFileName);
  if (!lock) return base::fail(lock.error().to_wiki_error());
  return std::move(*lock);
}

}  // namespace core::index
