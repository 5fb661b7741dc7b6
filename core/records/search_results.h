#pragma once
// The answer of a block and page search: SearchResults holding BlockHit
// entries. Written only (the search command's --json output); field names
// are JSON keys.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/block.h"
#include "core/records/page.h"
#include "core/records/record_json.h"

namespace core::records {

struct BlockHit {
  Block block;  // as read from its row: no children, refs or meta
  std::string page_title;
  std::optional<std::string> page_kind;       // the page's stored kind text
  std::string verification;                   // review state text; "unreviewed" without provenance
  bool review_risk = false;                   // verification is "flagged" or "rejected"
  std::optional<std::string> parent_heading;  // content of the nearest heading above, if any
  uint32_t src_line = 0;
  uint32_t props_count = 0;
  uint32_t refs_count = 0;
  double score = 0;                     // bm25, smaller is better; 0 without query text
  std::vector<std::string> highlights;  // always empty
};

struct SearchResults {
  std::vector<Page> pages;
  std::vector<BlockHit> blocks;  // in search order
};

// serialize_block_hit, block_hit_to_json_value.
LUMARQ_JSON_RECORD_WRITER(BlockHit, block_hit)
// serialize_search_results, search_results_to_json_value.
LUMARQ_JSON_RECORD_WRITER(SearchResults, search_results)

}  // namespace core::records
