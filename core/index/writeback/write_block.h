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

#include <optional>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/write_block_op.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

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
// - the error of index_page_file (the file holds the new text) or of
//   apply_block_meta (earlier ids have their metadata).
[[nodiscard]] base::WikiResult<records::WriteBlockResult> write_block(const WikiIndex& wiki,
                                                                      const records::WriteBlockOp& op);

// Passes when `expected_hash` is absent or blank after trimming, or when the
// lowercase hexadecimal BLAKE3 digest of `text` equals the trimmed hash byte
// for byte (an upper-case digest never matches). Otherwise Other "content
// hash mismatch for {page}: expected {trimmed}, current {digest}" with
// reason ContentHashMismatch.
[[nodiscard]] base::WikiResult<void> check_content_hash(std::string_view page, std::string_view text,
                                                        const std::optional<std::string>& expected_hash);

}  // namespace core::index::writeback
