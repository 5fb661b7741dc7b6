#pragma once
// What import records about the page it made: the provenance of each block
// (filled in where it is missing, never overwritten) and the summary of the
// page that the import result reports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/block_meta.h"
#include "core/wiki_index.h"

namespace cli {

// A block of the imported page as provenance sees it: its line and what its
// block_meta row holds (has_meta false when it has none).
struct ImportedBlockMeta {
  uint32_t src_line = 0;
  bool has_meta = false;
  std::optional<std::string> source_doc;
  std::optional<std::string> source_locator;
  std::optional<double> confidence;
};

// The update that gives an imported block its provenance: for a block
// without a row, source direct_extract, `page_id` as source_doc, the locator
// "{source name} line {src_line}" and confidence 1.0; for a block with a row,
// only those of source_doc, locator and confidence that are missing (blank
// texts count as missing; a stored source_doc keeps its locator unless that
// is missing). Nothing when the block has all three.
std::optional<core::records::BlockMetaUpdate> import_provenance_update(const ImportedBlockMeta& block,
                                                                       std::string_view page_id,
                                                                       std::string_view source_name);

// Gives every block of page `page_id`, in position order, its import
// provenance with apply_block_meta; returns how many blocks were updated.
// Fails with Pool, Sql, or the first failure of apply_block_meta (the blocks
// before it stay updated).
[[nodiscard]] core::base::WikiResult<uint64_t> record_import_provenance(const core::WikiIndex& wiki,
                                                                        std::string_view page_id,
                                                                        std::string_view source_name);

struct ImportSummary {
  uint64_t blocks = 0;
  std::string title_guess;
};

// The block count and title the index holds for `page_id`; 0 and "" without
// a page, and for whatever cannot be read. Never fails.
ImportSummary load_import_summary(const core::WikiIndex& wiki, const std::optional<std::string>& page_id);

}  // namespace cli
