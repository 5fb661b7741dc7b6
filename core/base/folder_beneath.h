#pragma once
// Opening folders below a folder that is already open, without following a
// symbolic link on the way: a folder swapped for a link to somewhere else
// while it is used is refused, never entered, so whatever is created or
// replaced through the descriptor stays below the starting folder.
//
// Where the kernel has openat2 (Linux 5.6 and later) the whole path is
// resolved in one call with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; elsewhere,
// and for folders still to be created, it is walked one component at a time,
// each opened relative to its parent with O_NOFOLLOW | O_DIRECTORY and
// created with mkdirat.

#include <filesystem>

#include <tl/expected.hpp>

#include "core/base/unique_fd.h"

namespace core::base {

// Opens the folder `path` (followed as given: it is the trusted start, e.g.
// a wiki's root) for use as the base of the calls below. Fails with the
// errno of open().
[[nodiscard]] tl::expected<UniqueFd, int> open_folder(const std::filesystem::path& path);

// Opens the folder `relative` below the open folder `base_fd` ("" or "."
// gives a new descriptor of the base itself); with `create`, missing folders
// are created on the way (0777 less the umask). Fails with an errno: ELOOP
// when a component is a symbolic link (whatever it leads to), ENOTDIR when it
// is not a folder, EXDEV for an absolute path or a ".." component, ENOENT for
// a missing folder without `create`, or the error of opening or creating one.
[[nodiscard]] tl::expected<UniqueFd, int> open_folder_beneath(int base_fd, const std::filesystem::path& relative,
                                                              bool create);

}  // namespace core::base
