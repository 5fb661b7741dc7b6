#include "core/index/index_page.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "core/index/page_file.h"
#include "core/index/page_ref_resolution.h"
#include "core/index/page_rows.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

// Writes the page `page_id` that `stage` puts into a batch and decides
// again the flags of the references that the change can affect (all that
// resolve_refs would change), in one transaction on `conn`. The page's own
// failure (its outcome in the batch) is returned like any other.
template <typename Stage>
base::WikiResult<void> write_one_page(sqlite::Connection& conn, std::string_view page_id, Stage stage) {
  auto txn = sqlite::Transaction::begin(conn);
  if (!txn) return base::fail(txn.error());
  auto before = read_page_names(conn, page_id);
  if (!before) return base::fail(before.error());
  PageBatch batch;
  stage(batch);
  auto outcomes = batch.flush(conn);
  if (!outcomes) return base::fail(outcomes.error());
  if (!outcomes->empty() && outcomes->front()) return base::fail(std::move(*outcomes->front()));
  if (auto r = resolve_refs_for_page(conn, page_id, *before); !r) return r;
  return txn->commit();
}

}  // namespace

base::WikiResult<IndexOutcome> index_page_file(const WikiIndex& wiki, const std::filesystem::path& file) {
  auto exists = page_file_exists(file);
  if (!exists) return base::fail(exists.error());
  if (!*exists) {
    if (auto r = remove_page(wiki, file); !r) return base::fail(r.error());
    return IndexOutcome::deleted();
  }
  if (!has_markdown_extension(file)) return IndexOutcome::unchanged();
  auto page_id = page_id_for_path(wiki.root(), file);
  if (!page_id) return base::fail(page_id.error());
  auto read = read_page_file(file);
  if (!read) return base::fail(read.error());
  // Gone since its metadata was read: as unreadable as any other failure.
  if (!*read) return base::fail(base::WikiError::from_errno(ENOENT));
  std::optional<PageFileContent>& content = *read;
  {
    auto conn = wiki.pool().checkout();
    if (!conn) return base::fail(conn.error());
    // A failing read counts as no stored hash: the page is indexed again.
    auto stored = stored_content_hash(**conn, *page_id);
    if (stored && *stored && **stored == content->content_hash) return IndexOutcome::unchanged();
  }

  auto rows = page_rows(std::move(*page_id), std::move(*content), wiki.clock().now_unix_seconds());
  if (!rows) return base::fail(std::move(rows.error()));
  return index_page_rows(wiki, std::move(*rows));
}

base::WikiResult<IndexOutcome> index_page_rows(const WikiIndex& wiki, PageRows rows) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  PageWriteCounts counts;
  const std::string id = rows.id;
  auto written = write_one_page(**conn, id, [&](PageBatch& batch) { counts = batch.stage_replace(std::move(rows)); });
  if (!written) return base::fail(written.error());
  return IndexOutcome::updated(counts.blocks, counts.refs);
}

base::WikiResult<void> remove_page(const WikiIndex& wiki, const std::filesystem::path& file) {
  auto page_id = page_id_for_path(wiki.root(), file);
  if (!page_id) return base::fail(page_id.error());
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  const std::string id = *page_id;
  return write_one_page(**conn, id, [&](PageBatch& batch) { batch.stage_remove(std::move(*page_id)); });
}

}  // namespace core::index
