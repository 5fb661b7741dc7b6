#pragma once
// The wiki's write lock: every writer of page files or of the index (sync,
// full rebuild, page writes, imports) holds it for the whole of its
// read-check-write-reindex step, so that writers in different processes
// take turns and a content-hash check stays true until the write lands.
// Readers never take it. The lock file is root/.index/write.lock.
//
// Who takes it: the outer operations only, once each: the sync and the full
// rebuild, each page writer (block write, whole-page write, anchor
// assignment, reference rewriting, the duplicate-anchor fix) and the import.
// index_page_file never takes it; its callers hold it.
//
// The lock is a FileLock (core/base/file_lock.h): it excludes other holders
// in the same process too, so an operation that holds it must call only the
// lock-free forms of other writers.

#include "core/base/file_lock.h"
#include "core/base/wiki_error.h"
#include "core/wiki_index.h"

namespace core::index {

// The lock file's name inside the index folder. Do not rename: processes of
// different versions must agree on it.
inline constexpr const char* kWriteLockFileName = "write.lock";

// Waits for and takes the write lock of `wiki`. Fails with Other "the wiki is
// read-only: {root}" when its index could only be opened for reading (so
// every writer says so before it changes anything), and with Io when the
// lock file cannot be opened or locked.
[[nodiscard]] base::WikiResult<base::FileLock> lock_wiki_for_writing(const WikiIndex& wiki);
// The same for the wiki at `root` before its index is opened (its index
// folder must exist); a lock file that cannot be opened because the index
// folder cannot be written fails with Other "the wiki is read-only: {root}".
[[nodiscard]] base::WikiResult<base::FileLock> lock_wiki_for_writing(const std::filesystem::path& root);

}  // namespace core::index
