/*
 * Maps a search answer and its hits to JSON through two tables whose entry order is the key order
 * of direct output. Writing the results writes each hit in turn through the hit's own table.
 */
#include "core/records/search_results.h"

namespace core::records {
namespace {

// An empty optional is written as null, not dropped, so a hit has all eleven keys in direct output
// whether or not its page has a kind.
constexpr auto kBlockHitTable = record_table<BlockHit>(
    "BlockHit", required_field("block", &BlockHit::block), required_field("page_title", &BlockHit::page_title),
    optional_field("page_kind", &BlockHit::page_kind), required_field("verification", &BlockHit::verification),
    required_field("review_risk", &BlockHit::review_risk), optional_field("parent_heading", &BlockHit::parent_heading),
    required_field("src_line", &BlockHit::src_line), required_field("props_count", &BlockHit::props_count),
    required_field("refs_count", &BlockHit::refs_count), required_field("score", &BlockHit::score),
    required_field("highlights", &BlockHit::highlights));

constexpr auto kSearchResultsTable = record_table<SearchResults>(
    "SearchResults", required_field("pages", &SearchResults::pages), required_field("blocks", &SearchResults::blocks));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(BlockHit, block_hit, kBlockHitTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(SearchResults, search_results, kSearchResultsTable)

}  // namespace core::records
