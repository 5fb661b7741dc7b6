#pragma once
// Review states as the read side sees them, and the review queue.
//
// A block's review state is the `verification` text of its block_meta row,
// passed on unparsed; a block without a row (or an id that names no block) is
// "unreviewed". A page's state summarises its blocks: "flagged" when one is
// flagged, else "rejected" when one is rejected, else "unreviewed" when one is
// unreviewed or has no row, else "approved" (also for a page without blocks).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/block.h"
#include "core/sqlite/sqlite_db.h"
#include "core/sqlite/statement_cache.h"
#include "core/wiki_index.h"

namespace core::index::query {

// The most blocks the review queue returns.
inline constexpr size_t kReviewQueueLimit = 200;

// The review state of one block, read on the caller's connection (nothing is
// checked out). Fails with Sql when the statement cannot run or the stored
// text cannot be read.
[[nodiscard]] base::WikiResult<std::string> block_verification(sqlite::Connection& conn, std::string_view block_id);
// The same, reusing the cache's prepared statement (for callers that ask for
// many blocks in one operation).
[[nodiscard]] base::WikiResult<std::string> block_verification(sqlite::StatementCache& statements,
                                                               std::string_view block_id);

// The review state of one page, read on the caller's connection: up to three
// counts (flagged, rejected, unreviewed), stopping at the first positive one.
// Fails with Sql.
[[nodiscard]] base::WikiResult<std::string> page_verification(sqlite::Connection& conn, std::string_view page_id);
[[nodiscard]] base::WikiResult<std::string> page_verification(sqlite::StatementCache& statements,
                                                              std::string_view page_id);

// True exactly for "flagged" and "rejected" (byte-equal).
bool review_risk(std::string_view verification);

// The blocks waiting for review, most recently updated first, at most
// kReviewQueueLimit, each as get_block returns it without children.
//   status absent:         every block that is not approved (no row included);
//   status "unreviewed":   blocks without a row and unreviewed ones;
//   any other text:        blocks whose row holds exactly that text.
// Fails with Pool or Sql; a listed block that can no longer be loaded fails
// the whole queue with that lookup's error (BlockNotFound when deleted). At
// most one pooled connection is held at a time.
[[nodiscard]] base::WikiResult<std::vector<records::Block>> review_queue(const WikiIndex& wiki,
                                                                         const std::optional<std::string>& status);

}  // namespace core::index::query
