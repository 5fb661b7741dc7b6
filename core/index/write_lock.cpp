#include "core/index/write_lock.h"

#include <unistd.h>

#include <cerrno>

#include "core/wiki_root.h"

namespace core::index {

base::WikiResult<base::FileLock> lock_wiki_for_writing(const WikiIndex& wiki) {
  if (auto writable = wiki.require_writable(); !writable) return base::fail(std::move(writable.error()));
  return lock_wiki_for_writing(wiki.root());
}

base::WikiResult<base::FileLock> lock_wiki_for_writing(const std::filesystem::path& root) {
  const std::filesystem::path folder = root / kIndexDirName;
  auto lock = base::FileLock::acquire(folder / kWriteLockFileName);
  if (!lock) {
    // A lock that cannot be had because the index folder cannot be written
    // is said as such.
    if (::access(folder.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES)) {
      return base::fail(read_only_wiki_error(root));
    }
    return base::fail(lock.error().to_wiki_error());
  }
  return std::move(*lock);
}

}  // namespace core::index
