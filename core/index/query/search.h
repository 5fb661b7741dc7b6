#pragma once
// Search over the index: pages from the page list, blocks from the full-text
// table (ranked by bm25) or, without query text, the newest blocks that match
// the filters. Every block candidate then passes one check: block kind, page
// kind, tags, property and a plain substring test of the query text.
//
// The query text reaches the full-text MATCH unchanged, so FTS5 query syntax
// applies to it and a text FTS5 rejects (an unbalanced double quote, "C++",
// "foo-bar") fails the search with Sql; nothing is retried.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/enums.h"
#include "core/records/search_results.h"
#include "core/wiki_index.h"

namespace core::index::query {

struct SearchQuery {
  // The text to search for; absent, empty or white space only: no text condition.
  std::optional<std::string> query{};
  // A page kind name ("daily", "concept", ...), compared exactly with the kind of
  // the page (of the block's page for blocks); a name of no kind matches nothing.
  std::optional<std::string> page_kind{};
  std::optional<records::BlockKind> block_kind{};
  // Tags the block must all carry; empty: no tag condition.
  std::vector<std::string> tags{};
  // A property the block must have; `property_value`, when given, must be its
  // value. `property_value` without `property_key` is ignored.
  std::optional<std::string> property_key{};
  std::optional<std::string> property_value{};
  // At most this many pages and this many blocks (see search_limit).
  std::optional<uint32_t> limit{};
  bool include_pages = true;
  bool include_blocks = true;
};

// The result limit L: 50 when absent, 1 for 0, at most 300.
uint32_t search_limit(const std::optional<uint32_t>& limit);
// The number of block candidates read for limit L: 4 × L within [50, 300].
uint32_t search_candidate_count(uint32_t limit);
// The text of the substring check: the query trimmed of Unicode white space
// and lower-cased in ASCII only; empty when the query is absent.
std::string search_match_text(const std::optional<std::string>& query);

// Runs the search. Pages (in id order) are searched only when include_pages is
// set and no block-level filter (block kind, property key, tags) is given;
// blocks come in candidate order (best bm25 first with text, newest
// updated_at first without). Fails with Pool or Sql (the page list, the
// candidate read or a candidate's completion); no partial result. A candidate
// whose page or block cannot be looked up during the check is dropped.
[[nodiscard]] base::WikiResult<records::SearchResults> search_wiki(const WikiIndex& wiki, const SearchQuery& query);

}  // namespace core::index::query
