/*
 * Passes page indexing, sync and rebuild on to the index layer, so that callers need only the wiki
 * handle and get that layer's errors as they are.
 */
#include "core/wiki_indexing.h"

#include "core/index/reindex.h"

namespace core {

records::WikiResult<index::IndexOutcome> index_page_file(const WikiIndex& wiki, const std::filesystem::path& file) {
  return index::index_page_file(wiki, file);
}

records::WikiResult<records::ReindexReport> sync_index(const WikiIndex& wiki) { return index::sync_index(wiki); }

records::WikiResult<records::ReindexReport> rebuild_index(const WikiIndex& wiki) { return index::rebuild_index(wiki); }

}  // namespace core
