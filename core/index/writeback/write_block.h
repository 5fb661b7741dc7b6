#pragma once
// Block writes: one new block, with its properties and nested children,
// placed into a page file under a parent block (first, last, after or before
// a sibling) or, without a parent, at a place found in the page text. The
// write is guarded by the content hash the caller saw, rendered with fresh
// block anchors (render_blocks.h), spliced into the page, reported as a line
// diff (line_diff.h) and, unless it is a dry run, committed: the page file is
// replaced atomically, re-indexed, and the new blocks get their provenance
// (apply_block_meta.h).
//
// The wiki's write lock (core/index/write_lock.h) is held from reading the
// page to re-indexing it, so the hash check and the write are one step:
// of two writers that saw the same hash, one commits and the other gets the
// mismatch. Before the commit the new text is parsed: every block anchor of
// the old page and every anchor the write rendered must come back as an
// anchored block, otherwise nothing is written.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/records/write_block_op.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

// What a block write is about to commit.
struct PendingBlockWrite {
  records::WriteBlockResult result;                   // as the write reports it once committed
  std::vector<std::string> own_ids;                   // the ids of the request's own blocks
  std::vector<std::vector<std::string>> subtree_ids;  // per direct child: its ids and those below it
};

// Called by write_block before the page file is replaced.
using BeforeBlockCommit = std::function<base::WikiResult<void>(const PendingBlockWrite& pending)>;

// Writes the block of `op` (see WriteBlockOp) and returns the id of the new
// top block, the diff and whether the page was written (false only for a dry
// run, which writes, records and indexes nothing). Placement:
// - with a parent (op.parent present and not blank): first or last among the
//   parent's children, or after/before a sibling (the end of the sibling's
//   subtree, or its first line); the new top block is indented by the
//   parent's indentation plus 2 (plus 0 under a heading, image or math);
// - without a parent: first goes after the page's frontmatter; last goes at
//   the end, separated from a non-empty page by a blank line; after/before an
//   id go after the line of the first "^id" in the text / at the start of its
//   line (at the end / the start of the page when there is none).
// Fails with:
// - Other from validate_page_path (the page path refused);
// - Io when the page exists but cannot be read as UTF-8 text (a missing page
//   is an empty one), when its folders cannot be created or the file cannot
//   be replaced, or when the write lock cannot be taken;
// - Other "content hash mismatch for {page}: expected {hash}, current {hash}";
// - BlockNotFound for a parent or after/before sibling that no anchored
//   block of the page carries (with a parent only);
// - Other "target block {} is not a direct child of parent {}";
// - Other "block {id} would lose its anchor in {page}" when the new text does
//   not read back with every old anchor and every new one (nothing written);
// - the error of commit_page (the page then as it was: see there).
// Once the page is written the write is done: a failure to record the new
// blocks' provenance (apply_block_meta, all of it in one transaction) is
// logged as a warning, not returned (earlier ids keep their metadata).
//
// `before_commit`, when given, gets what the write is about to commit once
// the new text passed its check and before the page file is replaced (never
// for a dry run); its failure is the write's, with nothing written.
[[nodiscard]] base::WikiResult<records::WriteBlockResult> write_block(const WikiIndex& wiki,
                                                                      const records::WriteBlockOp& op,
                                                                      const BeforeBlockCommit& before_commit = {});

// For a caller that kept the PendingBlockWrite of `op` from a run that may
// have stopped after its page was replaced: true when the page holds the new
// top block (find_earlier_write: indexed again when the index is behind the
// file), the write having landed; the provenance of `op` is then applied as
// write_block applies it when the first block that gets some has no
// provenance yet (the run stopped before it). False, with nothing changed,
// when the page does not hold the block. Fails with the errors of
// find_earlier_write and of apply_block_meta.
[[nodiscard]] base::WikiResult<bool> finish_block_write(const WikiIndex& wiki, const records::WriteBlockOp& op,
                                                        const PendingBlockWrite& pending);

// Passes when `expected_hash` is absent or blank after trimming, or when the
// lowercase hexadecimal BLAKE3 digest of `text` equals the trimmed hash byte
// for byte (an upper-case digest never matches). Otherwise Other "content
// hash mismatch for {page}: expected {trimmed}, current {digest}" with
// reason ContentHashMismatch.
[[nodiscard]] base::WikiResult<void> check_content_hash(std::string_view page, std::string_view text,
                                                        const std::optional<std::string>& expected_hash);

}  // namespace core::index::writeback
