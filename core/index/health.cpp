/*
 * Queries the index for problems in a wiki: references that resolve to nothing, blocks that
 * nothing points to, page links whose name fits several titles, and pages with unanchored blocks
 * or a parse error. Each finder checks out its own connection, prepares its statement and turns
 * the rows into records. health_report runs the finders in turn, adds duplicate anchors and the
 * flagged and rejected blocks, and returns at the first failure.
 */
#include "core/index/health.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/index/anchor_scan.h"
#include "core/index/query_rows.h"
#include "core/index/review.h"
#include "core/records/enums.h"
#include "core/records/row_reader.h"

namespace core::index {
namespace {

using records::AmbiguousLink;
using records::Block;
using records::DeadRef;
using records::Page;
using records::RowReader;
using records::WikiResult;

// The inner join supplies the page and line of the source block, so a reference whose source block
// has no row is not listed.
constexpr std::string_view kDeadRefsSql =
    "SELECT r.kind, r.target, r.raw_text, b.id AS src_block_id, b.page_id, b.src_line "
    "FROM refs r JOIN blocks b ON b.id = r.src_block WHERE r.resolved = 0 ORDER BY b.page_id, b.src_line";

// A block is pointed to by a resolved reference whose target is its id, or
// whose target's part after the first "#" is its id. Two sub-selects, each
// built once, instead of a test per block and reference.
constexpr std::string_view kOrphansSql =
    "SELECT * FROM blocks "
    "WHERE id NOT IN (SELECT target FROM refs WHERE resolved = 1) "
    "AND id NOT IN (SELECT substr(target, instr(target, '#') + 1) FROM refs "
    "WHERE resolved = 1 AND instr(target, '#') > 0) "
    "ORDER BY updated_at DESC LIMIT ?";

constexpr std::string_view kPageTitlesSql = "SELECT id, title FROM pages";
// Resolved links are read too, since a link can have a target and still carry a name that several
// pages share.
constexpr std::string_view kPageLinksSql =
    "SELECT r.target, r.raw_text, b.id AS src_block_id, b.page_id, b.src_line "
    "FROM refs r JOIN blocks b ON b.id = r.src_block WHERE r.kind = 'page_link' ORDER BY b.page_id, b.src_line";

// A page with a parse error is listed even when its has_unanchored_blocks flag is not set.
constexpr std::string_view kUnanchoredPagesSql =
    "SELECT * FROM pages WHERE has_unanchored_blocks = 1 OR parse_error IS NOT NULL ORDER BY id";

constexpr std::string_view kFlaggedStatus = "flagged";
constexpr std::string_view kRejectedStatus = "rejected";

// Changes only the bytes A to Z, so the bytes of UTF-8 characters pass through untouched and "É"
// and "é" stay different. Titles and link targets must both go through this function, or their
// keys would not meet in the map.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The key a page link is compared with titles by.
std::string page_link_key(std::string_view target) {
  // The fragment goes first, because the extension is only recognised at the end of the key and a
  // slash inside the fragment must not count as a folder. "Notes/Self-Attention.md#b-1" becomes
  // "Notes/Self-Attention.md", then "Notes/Self-Attention", then "Self-Attention", and finally
  // "self-attention". Without a "#", find returns npos and substr keeps the whole target.
  std::string_view key = target.substr(0, target.find('#'));
  constexpr std::string_view kMd = ".md";
  while (key.size() >= kMd.size() && key.substr(key.size() - kMd.size()) == kMd) key.remove_suffix(kMd.size());
  if (size_t slash = key.rfind('/'); slash != std::string_view::npos) key.remove_prefix(slash + 1);
  return ascii_lower(key);
}

WikiResult<DeadRef> dead_ref_from_row(const Statement& row) {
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
  if (reader.error()) return records::fail(*reader.error());
  // A kind that ref_kind_from_str does not know is reported as a block reference, so the dead
  // reference still appears in the list.
  dead.kind = records::ref_kind_from_str(kind).value_or(records::RefKind::BlockRef);
  dead.src_line = static_cast<uint32_t>(line);
  return dead;
}

// A page link row as an AmbiguousLink without candidates.
WikiResult<AmbiguousLink> page_link_from_row(const Statement& row) {
  AmbiguousLink link;
  int64_t line = 0;
  RowReader reader(row);
  reader.text("target", link.target)
      .text("raw_text", link.raw_text)
      .text("src_block_id", link.src_block_id)
      .text("page_id", link.src_page)
      .integer("src_line", line);
  if (reader.error()) return records::fail(*reader.error());
  link.src_line = static_cast<uint32_t>(line);
  return link;
}

// Page ids grouped by ASCII-lower-cased title, only the groups of two or
// more pages; ids in row order within a group.
using TitleGroups = std::unordered_map<std::string, std::vector<std::string>>;

TitleGroups shared_titles(Statement& stmt) {
  TitleGroups groups;
  while (true) {
    auto has_row = stmt.step();
    if (!has_row || !*has_row) break;
    std::string id;
    std::string title;
    RowReader reader(stmt);
    reader.text("id", id).text("title", title);
    if (reader.error()) continue;
    // Titles that differ only in ASCII case land in one group: "Attention" and "attention" both
    // add their page id under "attention".
    groups[ascii_lower(title)].push_back(std::move(id));
  }
  // Dropping the groups of one page means that a key found in the map later is ambiguous by
  // itself, with no further size check.
  std::erase_if(groups, [](const auto& group) { return group.second.size() < 2; });
  return groups;
}

}  // namespace

WikiResult<std::vector<DeadRef>> find_dead_refs(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return records::fail(std::move(conn.error()));
  auto stmt = (*conn)->prepare(kDeadRefsSql);
  if (!stmt) return records::fail(std::move(stmt.error()));
  return read_rows_lenient<DeadRef>(*stmt, dead_ref_from_row);
}

WikiResult<std::vector<Block>> find_orphans(const WikiIndex& wiki, int64_t limit) {
  auto conn = wiki.pool().checkout();
  if (!conn) return records::fail(std::move(conn.error()));
  // The limit is bound to the query's only parameter, after the sort by updated_at, so a short
  // list keeps the most recently updated orphans. SQLite treats a negative limit as no limit. For
  // a target "pages/a.md#b-x" the "#" is character 11, so the query compares ids with the text
  // from character 12, "b-x".
  auto stmt = prepare_bound(**conn, kOrphansSql, limit);
  if (!stmt) return records::fail(std::move(stmt.error()));
  return read_rows_lenient<Block>(*stmt, records::block_from_row);
}

// Works in two passes on one connection: the first collects the titles that several pages share,
// the second looks up each page link's key among them. The match is by name only, so a link that
// spells out a folder is listed as well when its last part is a shared title.
WikiResult<std::vector<AmbiguousLink>> find_ambiguous_links(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return records::fail(std::move(conn.error()));
  TitleGroups groups;
  {
    auto stmt = (*conn)->prepare(kPageTitlesSql);
    if (!stmt) return records::fail(std::move(stmt.error()));
    // The groups own their strings, so they outlive the title statement, which ends with this
    // scope before the link query is prepared.
    groups = shared_titles(*stmt);
  }
  std::vector<AmbiguousLink> links;
  // Without shared titles no link can be ambiguous, and the link query is not run.
  if (groups.empty()) return links;
  auto stmt = (*conn)->prepare(kPageLinksSql);
  if (!stmt) return records::fail(std::move(stmt.error()));
  while (true) {
    auto has_row = stmt->step();
    if (!has_row) return records::fail(std::move(has_row.error()));
    if (!*has_row) break;
    auto link = page_link_from_row(*stmt);
    if (!link) return records::fail(std::move(link.error()));
    auto group = groups.find(page_link_key(link->target));
    if (group == groups.end()) continue;
    // Copied, not moved: several links can name the same title, and each needs the full list of
    // candidates.
    link->candidates = group->second;
    links.push_back(std::move(*link));
  }
  return links;
}

WikiResult<std::vector<Page>> find_unanchored_pages(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return records::fail(std::move(conn.error()));
  auto stmt = (*conn)->prepare(kUnanchoredPagesSql);
  if (!stmt) return records::fail(std::move(stmt.error()));
  return read_rows_lenient<Page>(*stmt, records::page_from_row);
}

WikiResult<records::WikiHealthReport> health_report(const WikiIndex& wiki) {
  records::WikiHealthReport report;
  auto dead_refs = find_dead_refs(wiki);
  if (!dead_refs) return records::fail(std::move(dead_refs.error()));
  report.dead_refs = std::move(*dead_refs);
  // The orphans are capped at kHealthOrphanLimit, so a list of that length may not be complete.
  auto orphans = find_orphans(wiki, kHealthOrphanLimit);
  if (!orphans) return records::fail(std::move(orphans.error()));
  report.orphans = std::move(*orphans);
  auto duplicates = find_duplicate_anchors(wiki);
  if (!duplicates) return records::fail(std::move(duplicates.error()));
  report.duplicate_anchors = std::move(*duplicates);
  auto ambiguous = find_ambiguous_links(wiki);
  if (!ambiguous) return records::fail(std::move(ambiguous.error()));
  report.ambiguous_links = std::move(*ambiguous);
  auto unanchored = find_unanchored_pages(wiki);
  if (!unanchored) return records::fail(std::move(unanchored.error()));
  report.unanchored_pages = std::move(*unanchored);
  auto flagged = review_queue(wiki, std::string(kFlaggedStatus));
  if (!flagged) return records::fail(std::move(flagged.error()));
  report.flagged_blocks = std::move(*flagged);
  // The same call as for the flagged blocks, with the other status; the two lists stay separate in
  // the report.
  auto rejected = review_queue(wiki, std::string(kRejectedStatus));
  if (!rejected) return records::fail(std::move(rejected.error()));
  report.rejected_blocks = std::move(*rejected);
  return report;
}

}  // namespace core::index
