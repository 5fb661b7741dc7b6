#pragma once
// The duplicate-anchor fix: a block anchor found at several places keeps its
// id at the first place (in the scan order of find_duplicate_anchors) and
// every later place gets a fresh block id written into its page file. Block
// references and links that name the anchor are left as they are. Plan
// application runs it for "fix-duplicate-anchor" operations.
//
// The fix is a page writer: it holds the wiki's write lock for its whole run
// (so it must not be called with the lock held), and changes each page in
// one step: all the page's places in one commit of the page writers
// (commit_page_text: an atomic replacement of the file, then one re-index).
// Lines are rewritten with "\n" line ends.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/records/record_json.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

// The outcome of one fix; stored as a "fix-duplicate-anchor" operation's
// result: field names are JSON keys, do not rename.
struct DuplicateAnchorFix {
  std::string anchor;                // as passed in
  uint64_t changed = 0;              // places given a new id
  std::vector<std::string> new_ids;  // one per changed place, in scan order
  std::vector<std::string> pages;    // changed page ids, each once, ascending byte order

  bool operator==(const DuplicateAnchorFix&) const = default;
};

// serialize_duplicate_anchor_fix, duplicate_anchor_fix_to_json_value.
LUMARQ_JSON_RECORD_WRITER(DuplicateAnchorFix, duplicate_anchor_fix)

// Fixes the anchor `anchor` (the id without the caret, matched byte for
// byte). For each page holding a later place, in the order of its first
// such place: the page id must pass validate_page_path (its Other error is
// returned at once); a page file that cannot be read or is not UTF-8 is
// passed over; in each of the page's places the line (line number - 1, line
// 0 taken as the first) gets the first occurrence of "^{anchor}" replaced by
// "^{new id}", a place whose line is missing or no longer holds the anchor
// being passed over. A page with a change is committed (commit_page_text:
// recorded in the written paths, replaced atomically with Io on failure, and
// re-indexed, whose error is returned with the file already holding the new
// text). Pages handled before a failure stay changed. When a place was changed, the page that keeps the anchor is then
// indexed too (index_page_file; it may have been left out of the index while
// another page held the anchor there); its failure is not reported.
// Fails with Io when the write lock cannot be taken, with the scan's error
// (find_duplicate_anchors), and with Other "duplicate anchor not found: {}"
// when no anchor with this id is at two or more places.
[[nodiscard]] base::WikiResult<DuplicateAnchorFix> fix_duplicate_anchor(const WikiIndex& wiki, std::string_view anchor);

}  // namespace core::index::workflow
