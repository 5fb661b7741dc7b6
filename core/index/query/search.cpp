#include "core/index/query/search.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/base/utf8.h"
#include "core/index/query/lookups.h"
#include "core/index/query/query_text.h"
#include "core/index/query/review.h"
#include "core/records/json/json_canonical.h"
#include "core/records/json/json_reader.h"
#include "core/records/json/json_writer.h"
#include "core/sqlite/statement_cache.h"

namespace core::index::query {
namespace {

using records::Block;
using records::BlockHit;
using records::Page;

constexpr uint32_t kDefaultLimit = 50;
constexpr uint32_t kMaxLimit = 300;
constexpr uint32_t kMinCandidates = 50;
constexpr uint32_t kMaxCandidates = 300;

// The full-text read. kFullTextSql is the reference form; the search runs
// kRankedFirstSql, which ranks and cuts the full-text rows before it reads
// their blocks and pages (so only the kept rows are joined, not every match).
// Both give the same rows as long as every kept full-text row has its block
// and page; the column "unjoined" tells when one has not, and the search then
// runs kFullTextSql instead.
constexpr std::string_view kFullTextSql =
    "SELECT b.*, p.title AS page_title, p.kind AS page_kind, bm25(fts) AS score\n"
    "             FROM fts\n"
    "             JOIN blocks b ON b.id = fts.block_id\n"
    "             JOIN pages  p ON p.id = b.page_id\n"
    "             WHERE fts MATCH ?\n"
    "             ORDER BY score\n"
    "             LIMIT ?";
constexpr std::string_view kRankedFirstSql =
    "SELECT b.*, p.title AS page_title, p.kind AS page_kind, f.score AS score, p.id IS NULL AS unjoined\n"
    "             FROM (SELECT block_id, bm25(fts) AS score FROM fts WHERE fts MATCH ? ORDER BY score LIMIT ?) f\n"
    "             LEFT JOIN blocks b ON b.id = f.block_id\n"
    "             LEFT JOIN pages  p ON p.id = b.page_id\n"
    "             ORDER BY f.score";
constexpr std::string_view kUnjoinedColumn = "unjoined";

// The listing without query text, built for the filters at hand.
// kListingHead ... kListingTail is the reference form,
//   SELECT b.*, p.title AS page_title, p.kind AS page_kind
//   FROM blocks b JOIN pages p ON p.id = b.page_id
//   WHERE <conditions> ORDER BY b.updated_at DESC LIMIT ?
// The search runs kNewestFirstHead ... kNewestFirstTail, which chooses the
// newest rows on the blocks alone and joins only those to their pages: with a
// page-kind filter the join becomes "b.page_id IN (SELECT id FROM pages WHERE
// kind = ?)" (pages.id is unique, so this keeps exactly the joined rows);
// without one the pages are joined after the cut, and the column "unjoined"
// tells when a kept block has no page, in which case the search runs the
// reference form instead.
constexpr std::string_view kListingHead =
    "SELECT b.*, p.title AS page_title, p.kind AS page_kind\n"
    "         FROM blocks b\n"
    "         JOIN pages p ON p.id = b.page_id\n"
    "         ";
constexpr std::string_view kListingTail =
    "\n"
    "         ORDER BY b.updated_at DESC\n"
    "         LIMIT ?";
constexpr std::string_view kNewestFirstHead =
    "SELECT b.*, p.title AS page_title, p.kind AS page_kind, p.id IS NULL AS unjoined\n"
    "         FROM (SELECT b.rowid AS candidate FROM blocks b\n"
    "               ";
constexpr std::string_view kNewestFirstTail =
    "\n"
    "               ORDER BY b.updated_at DESC\n"
    "               LIMIT ?) c\n"
    "         JOIN blocks b ON b.rowid = c.candidate\n"
    "         LEFT JOIN pages p ON p.id = b.page_id\n"
    "         ORDER BY b.updated_at DESC";

constexpr std::string_view kParentHeadingSql =
    "SELECT content FROM blocks\n"
    "             WHERE page_id = ? AND kind = 'heading' AND position < ? AND depth <= ?\n"
    "             ORDER BY position DESC\n"
    "             LIMIT 1";
constexpr std::string_view kPropsCountSql = "SELECT COUNT(*) FROM properties WHERE block_id = ?";
constexpr std::string_view kRefsCountSql = "SELECT COUNT(*) FROM refs WHERE src_block = ?";

// What search_wiki asks of the candidate read.
struct CandidateRequest {
  std::optional<std::string> text;  // untrimmed; absent when blank
  std::optional<std::string> page_kind;
  std::optional<records::BlockKind> block_kind;
  std::vector<std::string> tags;  // empty: no tag filter
  std::optional<std::string> property_key;
  std::optional<std::string> property_value;  // used only with property_key
  uint32_t limit = 0;
};

// Lower-cases `text` in place (ASCII only) and looks for `needle` in it.
bool contains_lowered(std::string& text, std::string_view needle) {
  ascii_lower_in_place(text);
  return text.find(needle) != std::string::npos;
}

bool page_kind_is(const std::optional<records::PageKind>& kind, std::string_view name) {
  return kind && records::to_text(*kind) == name;
}

// The frontmatter as the page's text test sees it: the stored value written
// as compact JSON ("null" for none or for a text that is not JSON). The
// indexer stores that form already, so the stored text is used as it is
// when it is in it.
std::string_view compact_frontmatter(const std::optional<std::string_view>& stored, std::string& written) {
  if (!stored) return "null";
  if (records::json::is_compact_json(*stored)) return *stored;
  written = records::json::to_json_text(records::json::parse_json(*stored).value_or(records::json::JsonValue()),
                                        records::json::JsonStyle::Compact);
  return written;
}

// Pages: the page list (list_pages: every page in id order, failing at the
// first row that cannot be read) filtered by kind and by the match text over
// title, id and compact frontmatter JSON, cut to `limit`. Every row is read
// and checked in place; only the kept ones become records. (Measured on
// 10,000 pages: building every record parsed each frontmatter into a tree and
// wrote it back, most of a search's time for a rare word.)
base::WikiResult<std::vector<Page>> search_pages(const WikiIndex& wiki, const SearchQuery& query,
                                                 std::string_view match_text, uint32_t limit) {
  std::vector<Page> pages;
  std::string haystack;
  std::string written;
  auto visited = visit_page_rows(wiki, [&](const records::PageRowView& row) {
    if (pages.size() >= limit) return;  // the rest of the list is still read
    if (query.page_kind) {
      const auto kind = row.kind ? records::enum_from_text<records::PageKind>(*row.kind) : std::nullopt;
      if (!page_kind_is(kind, *query.page_kind)) return;
    }
    if (!match_text.empty()) {
      haystack.assign(row.title);
      haystack += '\n';
      haystack += row.id;
      haystack += '\n';
      haystack += compact_frontmatter(row.frontmatter, written);
      if (!contains_lowered(haystack, match_text)) return;
    }
    pages.push_back(records::page_from_row_view(row));
  });
  if (!visited) return base::fail(visited.error());
  return pages;
}

// Completes one candidate on the search's connection: parent heading,
// property and reference counts, review state.
base::WikiResult<BlockHit> build_block_hit(sqlite::StatementCache& statements, Block block, std::string page_title,
                                           std::optional<std::string> page_kind, double score) {
  BlockHit hit;
  {
    auto stmt = statements.get(kParentHeadingSql);
    if (!stmt) return base::fail(stmt.error());
    base::WikiResult<void> bound = (*stmt)->bind(1, block.page_id);
    if (bound) bound = (*stmt)->bind(2, static_cast<int64_t>(block.position));
    if (bound) bound = (*stmt)->bind(3, static_cast<int64_t>(block.depth));
    if (!bound) return base::fail(bound.error());
    auto has_row = (*stmt)->step();
    if (!has_row) return base::fail(has_row.error());
    if (*has_row) {
      auto heading = (*stmt)->text("content");
      if (!heading) return base::fail(heading.error());
      hit.parent_heading = std::move(*heading);
    }
  }
  auto props = cached_count(statements, kPropsCountSql, block.id);
  if (!props) return base::fail(props.error());
  auto refs = cached_count(statements, kRefsCountSql, block.id);
  if (!refs) return base::fail(refs.error());
  auto verification = block_verification(statements, block.id);
  if (!verification) return base::fail(verification.error());

  hit.review_risk = review_risk(*verification);
  hit.verification = std::move(*verification);
  hit.page_title = std::move(page_title);
  hit.page_kind = std::move(page_kind);
  hit.src_line = block.src_line;
  hit.props_count = static_cast<uint32_t>(*props);
  hit.refs_count = static_cast<uint32_t>(*refs);
  hit.score = score;
  hit.block = std::move(block);
  return hit;
}

// The listing statement for the filters at hand, in its reference form or
// the one the search runs (see kListingHead), with its text parameters in
// order (the limit is bound after them).
std::string listing_sql(const CandidateRequest& request, bool reference, std::vector<std::string>& params) {
  std::vector<std::string_view> conditions;
  if (request.block_kind) {
    conditions.push_back("b.kind = ?");
    params.emplace_back(records::to_text(*request.block_kind));
  }
  if (request.page_kind) {
    conditions.push_back(reference ? "p.kind = ?" : "b.page_id IN (SELECT id FROM pages WHERE kind = ?)");
    params.push_back(*request.page_kind);
  }
  if (request.property_key) {
    params.push_back(*request.property_key);
    if (request.property_value) {
      conditions.push_back("b.id IN (SELECT block_id FROM properties WHERE key = ? AND value = ?)");
      params.push_back(*request.property_value);
    } else {
      conditions.push_back("b.id IN (SELECT block_id FROM properties WHERE key = ?)");
    }
  }
  for (const std::string& tag : request.tags) {
    // "+kind" keeps the planner on idx_refs_target when the references have
    // no statistics (idx_refs_kind would list every tag of the wiki).
    conditions.push_back(reference ? "b.id IN (SELECT src_block FROM refs WHERE kind = 'tag' AND target = ?)"
                                   : "b.id IN (SELECT src_block FROM refs WHERE +kind = 'tag' AND target = ?)");
    params.push_back(tag);
  }
  std::string sql(reference ? kListingHead : kNewestFirstHead);
  for (size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? "WHERE " : " AND ";
    sql += conditions[i];
  }
  sql += reference ? kListingTail : kNewestFirstTail;
  return sql;
}

// Prepares `sql` and binds the texts `params`, then the candidate limit.
base::WikiResult<sqlite::Statement> prepare_candidates(sqlite::Connection& conn, std::string_view sql,
                                                       const std::vector<std::string>& params, uint32_t limit) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  int pos = 0;
  for (const std::string& param : params) {
    if (auto bound = stmt->bind(++pos, param); !bound) return base::fail(bound.error());
  }
  if (auto bound = stmt->bind(++pos, static_cast<int64_t>(limit)); !bound) return base::fail(bound.error());
  return std::move(*stmt);
}

// Reads the candidate rows of `stmt` and completes each. Gives none at the
// first row whose "unjoined" column is true (only the search's forms of the
// statements have that column).
base::WikiResult<std::optional<std::vector<BlockHit>>> read_candidates(sqlite::Statement& stmt,
                                                                       sqlite::StatementCache& statements,
                                                                       bool scored) {
  const bool may_be_unjoined = stmt.column_index(kUnjoinedColumn).has_value();
  std::vector<BlockHit> hits;
  while (true) {
    auto has_row = stmt.step();
    if (!has_row) return base::fail(has_row.error());
    if (!*has_row) break;
    if (may_be_unjoined) {
      auto unjoined = stmt.boolean(kUnjoinedColumn);
      if (!unjoined) return base::fail(unjoined.error());
      if (*unjoined) return std::optional<std::vector<BlockHit>>();
    }
    auto block = records::block_from_row(stmt);
    if (!block) return base::fail(block.error());
    auto title = stmt.text("page_title");
    if (!title) return base::fail(title.error());
    const double score = scored ? stmt.real("score").value_or(0.0) : 0.0;
    auto page_kind = stmt.optional_text("page_kind");
    if (!page_kind) return base::fail(page_kind.error());
    auto hit = build_block_hit(statements, std::move(*block), std::move(*title), std::move(*page_kind), score);
    if (!hit) return base::fail(hit.error());
    hits.push_back(std::move(*hit));
  }
  return std::optional<std::vector<BlockHit>>(std::move(hits));
}

// The candidates: the full-text read with text, the filtered listing
// without; each completed by build_block_hit on the same connection. The
// first failure is the result.
base::WikiResult<std::vector<BlockHit>> search_blocks(const WikiIndex& wiki, const CandidateRequest& request) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  sqlite::StatementCache statements(**conn);
  const bool scored = request.text.has_value();
  // Runs the search's form, or the reference form when `reference` is set.
  auto run = [&](bool reference) -> base::WikiResult<std::optional<std::vector<BlockHit>>> {
    std::vector<std::string> params;
    std::string sql;
    if (scored) {
      sql = reference ? kFullTextSql : kRankedFirstSql;
      params.push_back(*request.text);
    } else {
      sql = listing_sql(request, reference, params);
    }
    auto stmt = prepare_candidates(**conn, sql, params, request.limit);
    if (!stmt) return base::fail(stmt.error());
    return read_candidates(*stmt, statements, scored);
  };
  auto hits = run(false);
  if (hits && !*hits) hits = run(true);  // a kept row without its block or page
  if (!hits) return base::fail(hits.error());
  return std::move(**hits);
}

// The per-candidate check, in order: block kind, page kind, match text,
// property, tags. A candidate whose page or block lookup cannot be made (no
// connection, or the row cannot be read) is dropped.
class HitCheck {
 public:
  HitCheck(const WikiIndex& wiki, const SearchQuery& query, std::string_view match_text)
      : wiki_(wiki), query_(query), match_text_(match_text) {}

  bool matches(const BlockHit& hit) {
    const Block& block = hit.block;
    if (query_.block_kind && *query_.block_kind != block.kind) return false;
    if (query_.page_kind) {
      auto page = with_session([&](LookupSession& s) { return s.page(block.page_id); });
      if (!page || !page_kind_is(page->kind, *query_.page_kind)) return false;
    }
    if (!match_text_.empty()) {
      std::string haystack = hit.page_title;
      haystack += '\n';
      haystack += block.page_id;
      haystack += '\n';
      haystack += block.id;
      haystack += '\n';
      haystack += block.content;
      if (!contains_lowered(haystack, match_text_)) return false;
    }
    if (!query_.property_key && query_.tags.empty()) return true;
    auto loaded = with_session([&](LookupSession& s) { return s.block(block.id, false); });
    if (!loaded) return false;
    if (query_.property_key && !has_property(*loaded)) return false;
    return std::all_of(query_.tags.begin(), query_.tags.end(),
                       [&](const std::string& tag) { return has_tag(*loaded, tag); });
  }

 private:
  // Runs a lookup on the check's connection, borrowed at the first lookup and
  // held until the check ends; none when it cannot be borrowed or the lookup
  // fails.
  template <typename Lookup>
  auto with_session(Lookup lookup) -> std::optional<typename std::invoke_result_t<Lookup, LookupSession&>::value_type> {
    if (!session_) {
      if (tried_checkout_) return std::nullopt;
      tried_checkout_ = true;
      auto conn = wiki_.pool().checkout();
      if (!conn) return std::nullopt;
      conn_.emplace(std::move(*conn));
      session_.emplace(**conn_);
    }
    auto found = lookup(*session_);
    if (!found) return std::nullopt;
    return std::move(*found);
  }

  bool has_property(const Block& block) const {
    return std::any_of(block.properties.begin(), block.properties.end(), [&](const records::json::StringPair& prop) {
      return prop.first == *query_.property_key && (!query_.property_value || prop.second == *query_.property_value);
    });
  }

  static bool has_tag(const Block& block, std::string_view tag) {
    tag = base::trim_unicode_whitespace(tag);
    tag.remove_prefix(std::min(tag.find_first_not_of('#'), tag.size()));
    return std::any_of(block.refs.begin(), block.refs.end(),
                       [&](const records::Ref& ref) { return ref.kind == records::RefKind::Tag && ref.target == tag; });
  }

  const WikiIndex& wiki_;
  const SearchQuery& query_;
  std::string_view match_text_;
  bool tried_checkout_ = false;
  std::optional<sqlite::PooledConnection> conn_;  // declared before the session that uses it
  std::optional<LookupSession> session_;
};

}  // namespace

uint32_t search_limit(const std::optional<uint32_t>& limit) {
  if (!limit) return kDefaultLimit;
  return std::clamp<uint32_t>(*limit, 1, kMaxLimit);
}

uint32_t search_candidate_count(uint32_t limit) {
  return std::clamp<uint32_t>(std::min(limit, kMaxCandidates) * 4, kMinCandidates, kMaxCandidates);
}

std::string search_match_text(const std::optional<std::string>& query) {
  if (!query) return {};
  std::string text(base::trim_unicode_whitespace(*query));
  ascii_lower_in_place(text);
  return text;
}

base::WikiResult<records::SearchResults> search_wiki(const WikiIndex& wiki, const SearchQuery& query) {
  const uint32_t limit = search_limit(query.limit);
  const std::string match_text = search_match_text(query.query);
  records::SearchResults results;

  if (query.include_pages && !query.block_kind && !query.property_key && query.tags.empty()) {
    auto pages = search_pages(wiki, query, match_text, limit);
    if (!pages) return base::fail(pages.error());
    results.pages = std::move(*pages);
  }

  if (query.include_blocks) {
    CandidateRequest request;
    if (query.query && !base::trim_unicode_whitespace(*query.query).empty()) request.text = query.query;
    request.page_kind = query.page_kind;
    request.block_kind = query.block_kind;
    request.tags = query.tags;
    request.property_key = query.property_key;
    if (query.property_key) request.property_value = query.property_value;
    request.limit = search_candidate_count(limit);

    auto candidates = search_blocks(wiki, request);
    if (!candidates) return base::fail(candidates.error());
    HitCheck check(wiki, query, match_text);
    for (BlockHit& hit : *candidates) {
      if (results.blocks.size() >= limit) break;
      if (check.matches(hit)) results.blocks.push_back(std::move(hit));
    }
  }
  return results;
}

}  // namespace core::index::query
