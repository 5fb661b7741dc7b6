/*
 * Fills in missing provenance on the blocks of an imported page and reads back its block count and
 * title. Recording first loads the page's blocks with their stored metadata into memory, then
 * decides block by block which fields are missing and writes just those. The updates are separate
 * calls, so after a failure part of the page is done; a rerun passes over blocks that are already
 * complete and continues with the rest.
 */
#include "cli/import_provenance.h"

#include <vector>

#include "cli/import_queries.h"
#include "core/base/utf8.h"
#include "core/index/writeback/apply_block_meta.h"
#include "core/sqlite/query_rows.h"

namespace cli {
namespace {

using core::base::WikiResult;
using core::records::BlockMetaUpdate;

// The LEFT JOIN keeps blocks that have no block_meta row. Their m columns are all NULL, so
// meta_block_id is selected to tell "no row" from a row whose fields are NULL.
constexpr std::string_view kPageBlocksMetaSql =
    "SELECT b.id AS id, b.src_line AS src_line, m.block_id AS meta_block_id, m.source_doc AS source_doc, "
    "m.source_locator AS source_locator, m.confidence AS confidence "
    "FROM blocks b LEFT JOIN block_meta m ON m.block_id = b.id WHERE b.page_id = ? ORDER BY b.position";

bool is_blank(const std::optional<std::string>& text) { return !text || core::base::is_blank(*text); }

std::string locator(std::string_view source_name, uint32_t src_line) {
  std::string_view name = core::base::trim_unicode_whitespace(source_name);
  if (name.empty()) return "imported document line " + std::to_string(src_line);
  return std::string(name) + " line " + std::to_string(src_line);
}

struct PageBlock {
  std::string id;
  ImportedBlockMeta meta;
};

WikiResult<PageBlock> read_page_block(const core::sqlite::Statement& stmt) {
  auto id = stmt.text("id");
  if (!id) return tl::unexpected(std::move(id.error()));
  auto line = stmt.integer("src_line");
  if (!line) return tl::unexpected(std::move(line.error()));
  auto meta_id = stmt.optional_text("meta_block_id");
  if (!meta_id) return tl::unexpected(std::move(meta_id.error()));
  auto doc = stmt.optional_text("source_doc");
  if (!doc) return tl::unexpected(std::move(doc.error()));
  auto loc = stmt.optional_text("source_locator");
  if (!loc) return tl::unexpected(std::move(loc.error()));
  auto confidence = stmt.optional_real("confidence");
  if (!confidence) return tl::unexpected(std::move(confidence.error()));
  return PageBlock{std::move(*id),
                   {static_cast<uint32_t>(*line), meta_id->has_value(), std::move(*doc), std::move(*loc), *confidence}};
}

// The rows own their strings, so they stay valid after the statement and connection are released
// on return.
WikiResult<std::vector<PageBlock>> read_page_blocks(const core::WikiIndex& wiki, std::string_view page_id) {
  auto conn = wiki.pool().checkout();
  if (!conn) return tl::unexpected(std::move(conn.error()));
  auto stmt = core::sqlite::prepare_bound(**conn, kPageBlocksMetaSql, page_id);
  if (!stmt) return tl::unexpected(std::move(stmt.error()));
  return core::sqlite::read_rows_strict<PageBlock>(*stmt, read_page_block);
}

}  // namespace

std::optional<BlockMetaUpdate> import_provenance_update(const ImportedBlockMeta& block, std::string_view page_id,
                                                        std::string_view source_name) {
  BlockMetaUpdate update;
  // Only this branch sets update.source; for a block that has a row it stays unset.
  if (!block.has_meta) {
    update.source = core::records::Provenance::DirectExtract;
    update.source_doc = std::string(page_id);
    update.source_locator = locator(source_name, block.src_line);
    update.confidence = 1.0f;
    return update;
  }
  const bool missing_doc = is_blank(block.source_doc);
  const bool missing_locator = is_blank(block.source_locator);
  const bool missing_confidence = !block.confidence.has_value();
  if (!missing_doc && !missing_locator && !missing_confidence) return std::nullopt;
  if (missing_doc) update.source_doc = std::string(page_id);
  if (missing_locator) update.source_locator = locator(source_name, block.src_line);
  if (missing_confidence) update.confidence = 1.0f;
  return update;
}

WikiResult<uint64_t> record_import_provenance(const core::WikiIndex& wiki, std::string_view page_id,
                                              std::string_view source_name) {
  // Every block is read, and the connection given back, before the updates.
  auto blocks = read_page_blocks(wiki, page_id);
  if (!blocks) return tl::unexpected(std::move(blocks.error()));
  uint64_t updated = 0;
  for (const PageBlock& block : *blocks) {
    std::optional<BlockMetaUpdate> update = import_provenance_update(block.meta, page_id, source_name);
    // Complete blocks are neither written nor counted, so the result can be lower than the page's
    // block count.
    if (!update) continue;
    if (auto applied = core::index::writeback::apply_block_meta(wiki, block.id, *update); !applied) {
      return tl::unexpected(std::move(applied.error()));
    }
    ++updated;
  }
  return updated;
}

ImportSummary load_import_summary(const core::WikiIndex& wiki, const std::optional<std::string>& page_id) {
  ImportSummary summary;
  if (!page_id) return summary;
  auto conn = wiki.pool().checkout();
  if (!conn) return summary;
  // The two lookups are independent: if the count fails, blocks stays 0 and the title can still be
  // filled in.
  if (auto count = count_page_blocks(**conn, *page_id)) summary.blocks = *count;
  if (auto title = query_page_title(**conn, *page_id)) summary.title_guess = std::move(*title);
  return summary;
}

}  // namespace cli
