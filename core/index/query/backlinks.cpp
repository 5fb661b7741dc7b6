#include "core/index/query/backlinks.h"

#include <string>
#include <utility>

#include "core/records/enums.h"
#include "core/sqlite/query_rows.h"

namespace core::index::query {
namespace {

using base::WikiResult;
using records::Backlink;

// The target test runs as a sub-select over idx_refs_target, which covers
// it, so the LIKE scan reads the narrow index instead of every reference
// row; the matching rows are then read by row id. Same rows as the test on
// the joined rows themselves.
constexpr std::string_view kBacklinksSql =
    "SELECT r.kind AS r_kind, r.raw_text AS r_raw, b.*, p.title AS page_title\n"
    "         FROM refs r\n"
    "         JOIN blocks b ON b.id = r.src_block\n"
    "         JOIN pages  p ON p.id = b.page_id\n"
    "         WHERE r.rowid IN (SELECT rowid FROM refs WHERE target = ? OR target LIKE ?)";

WikiResult<Backlink> backlink_from_row(const sqlite::Statement& row) {
  auto kind = row.text("r_kind");
  if (!kind) return base::fail(std::move(kind.error()));
  auto raw = row.text("r_raw");
  if (!raw) return base::fail(std::move(raw.error()));
  auto block = records::block_from_row(row);
  if (!block) return base::fail(std::move(block.error()));
  auto title = row.text("page_title");
  if (!title) return base::fail(std::move(title.error()));
  return Backlink{std::move(*block), std::move(*title),
                  records::ref_kind_from_str(*kind).value_or(records::RefKind::BlockRef), std::move(*raw)};
}

}  // namespace

WikiResult<std::vector<Backlink>> list_backlinks(const WikiIndex& wiki, std::string_view target) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  const std::string pattern = "%#" + std::string(target);
  auto stmt = sqlite::prepare_bound(**conn, kBacklinksSql, target, pattern);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return sqlite::read_rows_strict<Backlink>(*stmt, backlink_from_row);
}

}  // namespace core::index::query
