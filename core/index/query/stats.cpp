/*
 * Fills one WikiStats from ten separate COUNT(*) queries that share a single connection checked
 * out of the wiki's pool. The three table totals run first, and an error there ends the call. The
 * flag and kind counts follow through helpers that replace an error with 0, so a field of 0 can
 * mean either no rows or no answer.
 */
#include "core/index/query/stats.h"

#include <utility>

#include "core/records/enums.h"
#include "core/sqlite/query_rows.h"

namespace core::index::query {
namespace {

using records::PageKind;

constexpr std::string_view kCountPagesSql = "SELECT COUNT(*) FROM pages";
constexpr std::string_view kCountBlocksSql = "SELECT COUNT(*) FROM blocks";
constexpr std::string_view kCountRefsSql = "SELECT COUNT(*) FROM refs";
constexpr std::string_view kCountDeadRefsSql = "SELECT COUNT(*) FROM refs WHERE resolved = 0";
constexpr std::string_view kCountUnanchoredSql = "SELECT COUNT(*) FROM pages WHERE has_unanchored_blocks = 1";
constexpr std::string_view kCountKindSql = "SELECT COUNT(*) FROM pages WHERE kind = ?";

// Wraps modulo 2^32 instead of saturating: a count of 4294967297 becomes 1.
uint32_t low_bits(int64_t count) { return static_cast<uint32_t>(count); }

uint32_t count_or_zero(sqlite::Connection& conn, std::string_view sql) {
  return low_bits(sqlite::select_count(conn, sql).value_or(0));
}

uint32_t kind_count(sqlite::Connection& conn, PageKind kind) {
  return low_bits(count_pages_of_kind(conn, records::to_text(kind)));
}

}  // namespace

int64_t count_pages_of_kind(sqlite::Connection& conn, std::string_view kind) {
  return sqlite::select_count(conn, kCountKindSql, kind).value_or(0);
}

base::WikiResult<records::WikiStats> wiki_stats(const WikiIndex& wiki) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  sqlite::Connection& db = **conn;
  records::WikiStats stats;
  // Each query is paired with the member it fills, so the three share one error path. The braced
  // list deduces a single element type, so an added entry needs a member of the same type.
  for (auto [sql, field] :
       {std::pair{kCountPagesSql, &records::WikiStats::pages}, std::pair{kCountBlocksSql, &records::WikiStats::blocks},
        std::pair{kCountRefsSql, &records::WikiStats::refs}}) {
    auto count = sqlite::select_count(db, sql);
    if (!count) return base::fail(std::move(count.error()));
    stats.*field = low_bits(*count);
  }
  stats.dead_refs = count_or_zero(db, kCountDeadRefsSql);
  stats.unanchored_pages = count_or_zero(db, kCountUnanchoredSql);
  stats.daily = kind_count(db, PageKind::Daily);
  stats.concepts = kind_count(db, PageKind::Concept);
  stats.sources = kind_count(db, PageKind::Source);
  stats.generic = kind_count(db, PageKind::Page);
  stats.raw = kind_count(db, PageKind::Raw);
  return stats;
}

}  // namespace core::index::query
