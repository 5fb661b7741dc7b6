#pragma once
// The duplicate-anchor fix: a block anchor found at several places keeps its
// id at the first place (in the scan order of find_duplicate_anchors) and
// every later place gets a fresh block id written into its page file. Block
// references and links that name the anchor are left as they are (so they
// keep pointing at the first place). Plan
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
// byte). The places of find_duplicate_anchors are taken in scan order; each
// page is checked with validate_page_path (its Other error is returned at
// once) and read once (a page that cannot be read or is not UTF-8 is passed
// over, and so is a place whose line (line number - 1, line 0 taken as the
// first) is missing). A place is an anchor place only when its line holds
// "^{anchor}" as an anchor: not the "#^{anchor}" of a block link or embed,
// and not the start of a longer id (the scan counts those too; rewriting
// them would break the links). The first anchor place keeps the id; at every
// later one the first such occurrence in its line is replaced by "^{new id}".
// Each page with a change is then committed once (commit_page_text: recorded
// in the written paths, replaced atomically with Io on failure, and
// re-indexed, whose error is returned with the file already holding the new
// text); pages committed before a failure stay changed. When a place was
// changed, the page that keeps the anchor is indexed too (index_page_file;
// the index may have left it out while another page held the anchor); its
// failure is not reported.
// Fails with Io when the write lock cannot be taken, with the scan's error,
// and with Other "duplicate anchor not found: {}" when the scan finds the id
// at fewer than two places.
[[nodiscard]] base::WikiResult<DuplicateAnchorFix> fix_duplicate_anchor(const WikiIndex& wiki, std::string_view anchor);

}  // namespace core::index::workflow
