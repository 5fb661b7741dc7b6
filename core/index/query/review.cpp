/*
 * Derives review states from the verification texts in block_meta and lists blocks by that state,
 * newest first. A block's state is its stored text; a page's is found by counting its blocks state
 * by state until one count is positive. The verification functions work on the caller's connection
 * or statement cache, while review_queue borrows from the wiki's pool itself. It does so twice in
 * turn: first to list the ids, then to load the blocks in the same order.
 */
#include "core/index/query/review.h"

#include <array>
#include <utility>

#include "core/index/query/lookups.h"
#include "core/records/enums.h"
#include "core/sqlite/query_rows.h"

namespace core::index::query {
namespace {

using records::Block;
using records::VerificationStatus;

constexpr std::string_view kBlockVerificationSql = "SELECT verification FROM block_meta WHERE block_id = ?";

// The page-state counts in order of precedence; the first positive one decides.
struct PageStateCount {
  std::string_view sql;
  VerificationStatus state;
};
// The first two counts use an inner join, so only a stored text can match. The third uses a left
// join so that blocks without a row count as unreviewed. A text outside these three and
// "approved", such as "Flagged", is counted nowhere and leaves the page approved.
constexpr std::array<PageStateCount, 3> kPageStateCounts = {{
    {"SELECT COUNT(*) FROM blocks b JOIN block_meta m ON m.block_id = b.id "
     "WHERE b.page_id = ? AND m.verification = 'flagged'",
     VerificationStatus::Flagged},
    {"SELECT COUNT(*) FROM blocks b JOIN block_meta m ON m.block_id = b.id "
     "WHERE b.page_id = ? AND m.verification = 'rejected'",
     VerificationStatus::Rejected},
    {"SELECT COUNT(*) FROM blocks b LEFT JOIN block_meta m ON m.block_id = b.id "
     "WHERE b.page_id = ? AND (m.block_id IS NULL OR m.verification = 'unreviewed')",
     VerificationStatus::Unreviewed},
}};

// The IS NULL test is needed because a missing row gives NULL != 'approved', which SQL does not
// take as true. The literal 200 repeats kReviewQueueLimit, so the constant and all three queue
// statements must change together.
constexpr std::string_view kQueueAllSql =
    "SELECT b.id FROM blocks b LEFT JOIN block_meta m ON m.block_id = b.id "
    "WHERE m.block_id IS NULL OR m.verification != 'approved' ORDER BY b.updated_at DESC LIMIT 200";
constexpr std::string_view kQueueUnreviewedSql =
    "SELECT b.id FROM blocks b LEFT JOIN block_meta m ON m.block_id = b.id "
    "WHERE m.block_id IS NULL OR m.verification = 'unreviewed' ORDER BY b.updated_at DESC LIMIT 200";
constexpr std::string_view kQueueByStatusSql =
    "SELECT b.id FROM blocks b JOIN block_meta m ON m.block_id = b.id "
    "WHERE m.verification = ? ORDER BY b.updated_at DESC LIMIT 200";

std::string state_text(VerificationStatus state) { return std::string(records::to_text(state)); }

// The ids of the queue, newest first. Unreadable id rows are left out; a
// failed step is Sql.
base::WikiResult<std::vector<std::string>> queue_ids(sqlite::Connection& conn,
                                                     const std::optional<std::string>& status) {
  const bool unreviewed = status && *status == records::to_text(VerificationStatus::Unreviewed);
  // Only kQueueByStatusSql has a parameter, so the bind below is skipped for the other two.
  // "unreviewed" has its own statement because a block without a row has no text to compare.
  const std::string_view sql = !status ? kQueueAllSql : unreviewed ? kQueueUnreviewedSql : kQueueByStatusSql;
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  if (status && !unreviewed) {
    if (auto bound = stmt->bind(1, *status); !bound) return base::fail(bound.error());
  }
  return sqlite::read_rows_lenient<std::string>(*stmt, [](const sqlite::Statement& row) { return row.text("id"); });
}

}  // namespace

base::WikiResult<std::string> block_verification(sqlite::StatementCache& statements, std::string_view block_id) {
  auto stmt = statements.get(kBlockVerificationSql);
  if (!stmt) return base::fail(stmt.error());
  if (auto bound = (*stmt)->bind(1, block_id); !bound) return base::fail(bound.error());
  auto has_row = (*stmt)->step();
  if (!has_row) return base::fail(has_row.error());
  if (!*has_row) return state_text(VerificationStatus::Unreviewed);
  return (*stmt)->text("verification");
}

base::WikiResult<std::string> block_verification(sqlite::Connection& conn, std::string_view block_id) {
  sqlite::StatementCache statements(conn);
  return block_verification(statements, block_id);
}

base::WikiResult<std::string> page_verification(sqlite::StatementCache& statements, std::string_view page_id) {
  // For a page with one rejected and one flagged block the first count is 1, so the answer is
  // "flagged" and the other two counts never run.
  for (const PageStateCount& count : kPageStateCounts) {
    auto n = cached_count(statements, count.sql, page_id);
    if (!n) return base::fail(n.error());
    if (*n > 0) return state_text(count.state);
  }
  return state_text(VerificationStatus::Approved);
}

base::WikiResult<std::string> page_verification(sqlite::Connection& conn, std::string_view page_id) {
  sqlite::StatementCache statements(conn);
  return page_verification(statements, page_id);
}

bool review_risk(std::string_view verification) {
  return verification == records::to_text(VerificationStatus::Flagged) ||
         verification == records::to_text(VerificationStatus::Rejected);
}

base::WikiResult<std::vector<Block>> review_queue(const WikiIndex& wiki, const std::optional<std::string>& status) {
  std::vector<std::string> ids;
  {
    auto conn = wiki.pool().checkout();
    if (!conn) return base::fail(conn.error());
    auto listed = queue_ids(**conn, status);
    if (!listed) return base::fail(listed.error());
    ids = std::move(*listed);
  }  // the id connection goes back before the blocks are loaded
  std::vector<Block> blocks;
  // With nothing to load, no second connection is asked for.
  if (ids.empty()) return blocks;
  // One connection serves all block loads, with their statements prepared once.
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  LookupSession session(**conn);
  blocks.reserve(ids.size());
  // Loading in list order keeps the newest block first; the false argument leaves the children
  // out.
  for (const std::string& id : ids) {
    auto block = session.block(id, false);
    if (!block) return base::fail(block.error());
    blocks.push_back(std::move(*block));
  }
  return blocks;
}

}  // namespace core::index::query
