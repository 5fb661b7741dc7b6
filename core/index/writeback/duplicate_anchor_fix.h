#pragma once
// The duplicate-anchor fix: a block anchor found at several places keeps its
// id at the first place (in the scan order of find_duplicate_anchors, which
// is the sync's order, so the place the index holds is the one kept) and
// every later place gets a fresh block id written into its page file. Block
// references and links that name the anchor are left as they are (so they
// keep pointing at the first place). Plan application runs it for
// "fix-duplicate-anchor" operations.
//
// The fix is a page writer: it holds the wiki's write lock for its whole run
// (so it must not be called with the lock held), and commits through the one
// commit step (page_commit.h): every page it changes is checked before the
// first is written, then the pages that give the id up are written and
// indexed before the page that keeps it, so the index never holds the anchor
// twice on the way. A page may hold other faults that keep it out of the
// index (another duplicated anchor): the fix mends its own id there all the
// same, and the page is indexed once those are mended too. Lines are
// rewritten with "\n" line ends.

#include <functional>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/duplicate_anchor.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

// Fixes the anchor `anchor` (the id without the caret, matched byte for
// byte). The places of find_duplicate_anchors are taken in scan order; each
// page is checked with validate_page_path (its Other error is returned at
// once) and read once (a page that cannot be read or is not UTF-8 is passed
// over, and so is a place whose line (line number - 1, line 0 taken as the
// first) is missing or no longer holds "^{anchor}" but in a longer id). The
// first place keeps the id; at every later one the first such occurrence in
// its line is replaced by "^{new id}". Each changed page is written once;
// the page that keeps the anchor is indexed last (written too when it held a
// later place), so that it takes the anchor once the others gave it up.
// Returns the anchor, the count of changed places, the new ids and the
// changed pages. An anchor the scan finds at exactly one place is fixed
// already (by an earlier run that stopped before its caller heard of it, or
// by hand): the fix changes nothing then (changed 0, no new ids, no pages),
// after indexing that place's page again when the index holds another text
// of it (a failure there is left to the next sync). `before_commit`, when
// given, gets the fix as it will be returned once every change passed its
// check and before the first page is written; its failure is returned,
// nothing written. Fails with Io when the write lock cannot be taken or a
// page cannot be replaced (pages committed before stay changed and
// indexed), with the scan's error, with Other "cannot write {page}:
// {reason}" when a changed page would lose another anchor or a new id is
// taken (nothing written), and with Other "duplicate anchor not found: {}"
// when the scan finds the id nowhere.
[[nodiscard]] base::WikiResult<records::DuplicateAnchorFix> fix_duplicate_anchor(
    const WikiIndex& wiki, std::string_view anchor,
    const std::function<base::WikiResult<void>(const records::DuplicateAnchorFix& fix)>& before_commit = {});

}  // namespace core::index::writeback
