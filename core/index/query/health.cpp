#include "core/index/query/health.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/index/query/anchor_scan.h"
#include "core/index/query/query_text.h"
#include "core/index/query/review.h"
#include "core/records/enums.h"
#include "core/records/row_reader.h"
#include "core/sqlite/query_rows.h"

namespace core::index::query {
namespace {

using base::WikiResult;
using records::AmbiguousLink;
using records::Block;
using records::DeadRef;
using records::Page;
using records::RowReader;

// The references are the outer loop (CROSS JOIN keeps it so), each
// unresolved one joined to its block by id. Left to itself, the planner may
// walk every block in page order to spare the sort and look up each block's
// references: the statistics of idx_refs_unresolved are taken while every
// flag still reads 1 (page_rows.h), so they promise no selectivity. On
// 100,000 pages that plan took 31 s, this one 4 s; the rows and their order
// are the same (a block's references are numbered in its order).
constexpr std::string_view kDeadRefsSql =
    "SELECT r.kind, r.target, r.raw_text, b.id AS src_block_id, b.page_id, b.src_line "
    "FROM refs r CROSS JOIN blocks b ON b.id = r.src_block WHERE r.resolved = 0 ORDER BY b.page_id, b.src_line";

// A block is pointed to by a resolved reference whose target is its id, or
// whose target's part after the first "#" is its id. The orphans are
//   SELECT * FROM blocks WHERE <no such reference> ORDER BY updated_at DESC LIMIT ?
// which tests every block of the wiki. The report asks the same of the ?1
// newest blocks only (one scan of the blocks for their update times, then a
// lookup in idx_refs_target and in a list of the "#" parts of the resolved
// targets per kept block), and widens that window until it yields the limit
// or holds every block: the same rows in the same order, since a newer
// orphan than the last one listed would lie inside the window. ("+resolved"
// keeps the planner off idx_refs_unresolved, whose two values select half of
// the references each.)
constexpr std::string_view kNewestOrphansSql =
    "SELECT b.* FROM (SELECT rowid AS candidate FROM blocks ORDER BY updated_at DESC LIMIT ?) c "
    "JOIN blocks b ON b.rowid = c.candidate "
    "WHERE NOT EXISTS (SELECT 1 FROM refs r WHERE r.target = b.id AND +r.resolved = 1) "
    "AND b.id NOT IN (SELECT substr(target, instr(target, '#') + 1) FROM refs "
    "WHERE +resolved = 1 AND instr(target, '#') > 0) "
    "ORDER BY b.updated_at DESC LIMIT ?";
constexpr std::string_view kCountBlocksSql = "SELECT COUNT(*) FROM blocks";
// The first window, as a multiple of the limit; each retry widens it as much again.
constexpr int64_t kOrphanWindowFactor = 4;

constexpr std::string_view kPageTitlesSql = "SELECT id, title FROM pages";
// The page links are
//   SELECT r.target, r.raw_text, b.id AS src_block_id, b.page_id, b.src_line
//   FROM refs r JOIN blocks b ON b.id = r.src_block WHERE r.kind = 'page_link'
//   ORDER BY b.page_id, b.src_line
// of which only the links whose key names a shared title are kept. The
// report reads the links alone, keys them, and joins only the kept ones to
// their blocks (then sorts them), instead of joining and sorting every link
// of the wiki. Same rows in the same order; the holding block of a link that
// is not kept is not read. ("+kind": page links are most references, so one
// pass over the table beats a lookup per row through idx_refs_kind.)
constexpr std::string_view kPageLinksSql = "SELECT target, raw_text, src_block FROM refs WHERE +kind = 'page_link'";
constexpr std::string_view kLinkBlockSql = "SELECT id AS src_block_id, page_id, src_line FROM blocks WHERE id = ?";

constexpr std::string_view kUnanchoredPagesSql =
    "SELECT * FROM pages WHERE has_unanchored_blocks = 1 OR parse_error IS NOT NULL ORDER BY id";

constexpr std::string_view kFlaggedStatus = "flagged";
constexpr std::string_view kRejectedStatus = "rejected";

// The key a page link is compared with titles by.
std::string page_link_key(std::string_view target) {
  std::string_view key = target.substr(0, target.find('#'));
  constexpr std::string_view kMd = ".md";
  while (key.size() >= kMd.size() && key.substr(key.size() - kMd.size()) == kMd) key.remove_suffix(kMd.size());
  if (size_t slash = key.rfind('/'); slash != std::string_view::npos) key.remove_prefix(slash + 1);
  return ascii_lower(key);
}

WikiResult<DeadRef> dead_ref_from_row(const sqlite::Statement& row) {
  DeadRef dead;
  std::string kind;
  int64_t line = 0;
  RowReader reader(row);
  reader.text("kind", kind)
      .text("src_block_id", dead.src_block_id)
      .text("page_id", dead.src_page)
      .integer("src_line", line)
      .text("target", dead.target)
      .text("raw_text", dead.raw_text);
  if (reader.error()) return base::fail(*reader.error());
  dead.kind = records::ref_kind_from_str(kind).value_or(records::RefKind::BlockRef);
  dead.src_line = static_cast<uint32_t>(line);
  return dead;
}

// Reads the holding block's columns into a kept page link and gives the
// block's source line as stored (the sort key); none when the block has no
// row (the join leaves such a link out).
WikiResult<std::optional<int64_t>> read_link_block(sqlite::Statement& stmt, const std::string& src_block,
                                                   AmbiguousLink& link) {
  stmt.reset();
  if (auto bound = stmt.bind(1, src_block); !bound) return base::fail(std::move(bound.error()));
  auto has_row = stmt.step();
  if (!has_row) return base::fail(std::move(has_row.error()));
  if (!*has_row) return std::optional<int64_t>();
  int64_t line = 0;
  RowReader reader(stmt);
  reader.text("src_block_id", link.src_block_id).text("page_id", link.src_page).integer("src_line", line);
  if (reader.error()) return base::fail(*reader.error());
  link.src_line = static_cast<uint32_t>(line);
  return std::optional<int64_t>(line);
}

// Page ids grouped by ASCII-lower-cased title, only the groups of two or
// more pages; ids in row order within a group.
using TitleGroups = std::unordered_map<std::string, std::vector<std::string>>;

WikiResult<TitleGroups> shared_titles(sqlite::Statement& stmt) {
  TitleGroups groups;
  while (true) {
    auto has_row = stmt.step();
    if (!has_row) return base::fail(std::move(has_row.error()));
    if (!*has_row) break;
    std::string id;
    std::string title;
    RowReader reader(stmt);
    reader.text("id", id).text("title", title);
    if (reader.error()) continue;
    groups[ascii_lower(title)].push_back(std::move(id));
  }
  std::erase_if(groups, [](const auto& group) { return group.second.size() < 2; });
  return groups;
}

}  // namespace

WikiResult<std::vector<DeadRef>> find_dead_refs(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = (*conn)->prepare(kDeadRefsSql);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return sqlite::read_rows_lenient<DeadRef>(*stmt, dead_ref_from_row);
}

WikiResult<std::vector<Block>> find_orphans(const WikiIndex& wiki, int64_t limit) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  // A negative LIMIT means no limit to SQLite: then the window is every block.
  int64_t window = limit < 0 ? -1 : std::max<int64_t>(limit, 1) * kOrphanWindowFactor;
  while (true) {
    auto stmt = sqlite::prepare_bound(**conn, kNewestOrphansSql, window, limit);
    if (!stmt) return base::fail(std::move(stmt.error()));
    // Rows count against the limit whether or not they can be read, as under
    // the statement's LIMIT.
    std::vector<Block> orphans;
    int64_t rows = 0;
    while (true) {
      auto has_row = stmt->step();
      if (!has_row) return base::fail(std::move(has_row.error()));
      if (!*has_row) break;
      ++rows;
      if (auto block = records::block_from_row(*stmt)) orphans.push_back(std::move(*block));
    }
    if (window < 0 || rows >= limit) return orphans;
    auto blocks = sqlite::select_count(**conn, kCountBlocksSql);
    if (!blocks) return base::fail(std::move(blocks.error()));
    if (window >= *blocks) return orphans;
    window = window > *blocks / kOrphanWindowFactor ? -1 : window * kOrphanWindowFactor;
  }
}

WikiResult<std::vector<AmbiguousLink>> find_ambiguous_links(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  TitleGroups groups;
  {
    auto stmt = (*conn)->prepare(kPageTitlesSql);
    if (!stmt) return base::fail(std::move(stmt.error()));
    auto shared = shared_titles(*stmt);
    if (!shared) return base::fail(std::move(shared.error()));
    groups = std::move(*shared);
  }
  std::vector<AmbiguousLink> links;
  if (groups.empty()) return links;
  std::vector<std::pair<int64_t, AmbiguousLink>> kept;  // with the stored source line
  auto stmt = (*conn)->prepare(kPageLinksSql);
  if (!stmt) return base::fail(std::move(stmt.error()));
  auto block = (*conn)->prepare(kLinkBlockSql);
  if (!block) return base::fail(std::move(block.error()));
  while (true) {
    auto has_row = stmt->step();
    if (!has_row) return base::fail(std::move(has_row.error()));
    if (!*has_row) break;
    AmbiguousLink link;
    RowReader reader(*stmt);
    reader.text("target", link.target).text("raw_text", link.raw_text);
    if (reader.error()) return base::fail(*reader.error());
    auto group = groups.find(page_link_key(link.target));
    if (group == groups.end()) continue;
    auto src_block = stmt->text("src_block");
    if (!src_block) return base::fail(std::move(src_block.error()));
    auto line = read_link_block(*block, *src_block, link);
    if (!line) return base::fail(std::move(line.error()));
    if (!*line) continue;
    link.candidates = group->second;
    kept.emplace_back(**line, std::move(link));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return a.second.src_page != b.second.src_page ? a.second.src_page < b.second.src_page : a.first < b.first;
  });
  links.reserve(kept.size());
  for (auto& [line, link] : kept) links.push_back(std::move(link));
  return links;
}

WikiResult<std::vector<Page>> find_unanchored_pages(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = (*conn)->prepare(kUnanchoredPagesSql);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return sqlite::read_rows_lenient<Page>(*stmt, records::page_from_row);
}

WikiResult<records::WikiHealthReport> health_report(const WikiIndex& wiki) {
  records::WikiHealthReport report;
  auto dead_refs = find_dead_refs(wiki);
  if (!dead_refs) return base::fail(std::move(dead_refs.error()));
  report.dead_refs = std::move(*dead_refs);
  auto orphans = find_orphans(wiki, kHealthOrphanLimit);
  if (!orphans) return base::fail(std::move(orphans.error()));
  report.orphans = std::move(*orphans);
  auto duplicates = find_duplicate_anchors(wiki);
  if (!duplicates) return base::fail(std::move(duplicates.error()));
  report.duplicate_anchors = std::move(*duplicates);
  auto ambiguous = find_ambiguous_links(wiki);
  if (!ambiguous) return base::fail(std::move(ambiguous.error()));
  report.ambiguous_links = std::move(*ambiguous);
  auto unanchored = find_unanchored_pages(wiki);
  if (!unanchored) return base::fail(std::move(unanchored.error()));
  report.unanchored_pages = std::move(*unanchored);
  auto flagged = review_queue(wiki, std::string(kFlaggedStatus));
  if (!flagged) return base::fail(std::move(flagged.error()));
  report.flagged_blocks = std::move(*flagged);
  auto rejected = review_queue(wiki, std::string(kRejectedStatus));
  if (!rejected) return base::fail(std::move(rejected.error()));
  report.rejected_blocks = std::move(*rejected);
  return report;
}

}  // namespace core::index::query
