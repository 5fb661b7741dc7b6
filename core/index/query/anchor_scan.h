#pragma once
// The scan of the page files for block anchors written at more than one
// place. It reads the files on disk under the wiki root, never the index: an
// anchor counts wherever "^b-" stands in a line (line ends, mid-line, code
// blocks, frontmatter alike), so it also finds anchors the index could not
// keep apart; only the block part of a wiki link ("[[page#^b-x]]") names an
// anchor and is none. It scans the files the sync takes, in the sync's order
// (page_walk.h), so the first place of an anchor is the one the index keeps.

#include <filesystem>
#include <string>
#include <string_view>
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
// Fails with Io when a folder cannot be listed, or a page file cannot be read
// or is not valid UTF-8 (the message then starts with the page id and ": ").
[[nodiscard]] base::WikiResult<std::vector<records::DuplicateAnchor>> find_duplicate_anchors(const WikiIndex& wiki);

// Adds the anchors of the page files under `root` to `found`: the files a
// sync takes (walk_page_files: "md" in any letter case, ".index" folders and
// folder links not entered), in its order. Of those only regular files (links
// followed) are read: a FIFO, device or socket is skipped as the sync skips
// it, never waited for or read. A page file larger than kMaxPageReadBytes is
// not read and fails the scan. Lines are split at "\n" and numbered from 1;
// every "^b-" in a line that is not a block link's (is_block_link_target)
// records the id formed by the longest run of ASCII letters, digits, "-" and
// "_" after the caret. The files are read on several threads, but `found`
// gets their anchors in scan order, and the failure is the first one in scan
// order; a folder that cannot be listed fails the scan (Io "{folder}/: folder
// cannot be read") after the files found. Errors as for
// find_duplicate_anchors; `found` keeps what was added before the failure.
[[nodiscard]] base::WikiResult<void> collect_anchor_locations(const std::filesystem::path& root,
                                                              AnchorLocations& found);

// Whether the caret at `caret` in `text` is the block part of a wiki link or
// embed: right after "#", inside "[[" and "]]" on its line with no "]"
// between ("[[page#^b-x]]", "![[#^b-x]]"). Such an occurrence names an anchor
// and is none.
bool is_block_link_target(std::string_view text, size_t caret);

}  // namespace core::index::query
