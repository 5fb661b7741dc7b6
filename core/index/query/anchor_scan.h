#pragma once
// The scan of the page files for block anchors written at more than one
// place. It reads the files on disk under the wiki root, never the index: an
// anchor counts wherever "^b-" stands in a line (line ends, mid-line, code
// blocks, frontmatter alike), so it also finds anchors the index could not
// keep apart.

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/records/duplicate_anchor.h"
#include "core/wiki_index.h"

namespace core::index::query {

// Anchor id ("b-" and what follows) to the places it was met, in scan order.
using AnchorLocations = std::unordered_map<std::string, std::vector<records::AnchorLocation>>;

// Every anchor id met at two or more places under the wiki root, sorted by id
// (byte order), each with its locations in scan order. Reads every "md" file
// whole; touches no database connection.
// Fails with Io when a folder cannot be listed, an entry's type cannot be
// read, or a page file cannot be read or is not valid UTF-8 (the message
// then starts with the page id and ": "); with OutsideRoot when a file's page
// id cannot be made.
[[nodiscard]] base::WikiResult<std::vector<records::DuplicateAnchor>> find_duplicate_anchors(const WikiIndex& wiki);

// Adds the anchors of the page files under `folder` to `found`, page ids taken
// relative to `root`. Entries come in the file system's listing order and a
// subfolder is scanned where it is met (depth first, without recursion, so
// any nesting depth is fine). Entries named ".index" are skipped at every
// depth; folders that are symbolic links are not entered; only files whose
// extension is exactly "md" (lower case) are read, and of those only
// regular files (links followed): a FIFO, device or socket is skipped as the
// sync skips it, never waited for or read. A page file larger than
// kMaxPageReadBytes is not read and fails the scan. Lines are split at "\n"
// and numbered from 1; every "^b-" in a line records the id formed by the
// longest run of ASCII letters, digits, "-" and "_" after the caret.
// The files are read on several threads, but `found` gets their anchors in
// scan order, and the failure is the first one in scan order. Errors as for
// find_duplicate_anchors; `found` keeps what was added before the failure.
[[nodiscard]] base::WikiResult<void> collect_anchor_locations(const std::filesystem::path& root,
                                                              const std::filesystem::path& folder,
                                                              AnchorLocations& found);

}  // namespace core::index::query
