#pragma once
// The indexing operations of the wiki handle, as the command line and the
// page writers call them. Each forwards to core::index and returns its result
// or its WikiError unchanged:
//   index_page_file  core/index/ingest.h   (one page file)
//   sync_index       core/index/reindex.h  (the sync)
//   rebuild_index    core/index/reindex.h  (the full rebuild)

#include <filesystem>

#include "core/index/ingest.h"
#include "core/records/reindex_report.h"
#include "core/records/wiki_error.h"
#include "core/wiki_index.h"

namespace core {

[[nodiscard]] records::WikiResult<index::IndexOutcome> index_page_file(const WikiIndex& wiki,
                                                                       const std::filesystem::path& file);
[[nodiscard]] records::WikiResult<records::ReindexReport> sync_index(const WikiIndex& wiki);
[[nodiscard]] records::WikiResult<records::ReindexReport> rebuild_index(const WikiIndex& wiki);

}  // namespace core
