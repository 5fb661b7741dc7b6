#pragma once
// The commit step shared by every page writer: record the file in the
// handle's set of written paths, replace the file atomically (a temporary
// file in the same folder, flushed and renamed over the page, keeping its
// permission bits), re-index the page, and fold the index's write-ahead log
// back into the database when that needs no waiting. A crash or a full disk
// leaves the old page or the new one, never a truncated file.
//
// Precondition: the caller holds the wiki's write lock (lock_wiki_for_writing)
// from reading the page to this call's return; this function takes no lock,
// so writers that already hold it (the duplicate-anchor fix) use it too.

#include <filesystem>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

// Writes `text` to `file` (a page file under the wiki root whose folder
// exists) and re-indexes it with index_page_file. Fails with Io when the file
// cannot be replaced (the page and its index rows stay as they were; the path
// stays recorded), or with the error of index_page_file (the file holds the
// new text).
[[nodiscard]] base::WikiResult<void> commit_page_text(const WikiIndex& wiki, const std::filesystem::path& file,
                                                      std::string_view text);

}  // namespace core::index::writeback
