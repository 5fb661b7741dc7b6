#pragma once
// Page files reached through a descriptor of their folder (never through a
// path that a folder swapped for a link could redirect): their modification
// time as the index stores it and the clearing of the temporary files that
// killed page writes leave behind.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace core::index {

// The modification time in `st` as PageFileContent::mtime_ns gives it:
// nanoseconds since the Unix epoch, 0 before it (times past the year 2262
// wrap around as the 64 low bits of the count).
int64_t mtime_ns_of(const struct stat& st);

// Removes the stale temporary files of page writes (".{page}.tmp-XXXXXX",
// base::temp_file_target, whose page name has the "md" extension in any
// letter case) from the open folder `folder_fd`; nothing else is touched
// (other names, links, folders). Precondition: the caller holds the wiki's
// write lock, which every page writer holds while its temporary file exists.
// Returns the number removed; a file that cannot be removed is left for the
// next try.
size_t remove_stale_page_temp_files(int folder_fd);

// The same for the folders `folders` (paths relative to `root`, "" for the
// root itself), each opened below the root without following links (a
// folder that cannot be opened so is passed over).
size_t remove_stale_page_temp_files(const std::filesystem::path& root, const std::vector<std::string>& folders);

}  // namespace core::index
