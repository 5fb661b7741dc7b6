/*
 * Takes one page file from disk to index rows, or takes its rows away. Cheap checks come first, in
 * a fixed order: existence, extension, place under the root, then the content hash, and only a
 * page that differs is parsed. Page rows and reference flags then change in one transaction, so
 * readers never see one without the other.
 */
#include "core/index/ingest.h"

#include <optional>
#include <string>
#include <utility>

#include "core/index/page_file.h"
#include "core/index/page_writer.h"
#include "core/index/ref_resolution.h"
#include "core/wiki_root.h"

namespace core::index {

records::WikiResult<IndexOutcome> index_page_file(const WikiIndex& wiki, const std::filesystem::path& file) {
  auto exists = page_file_exists(file);
  if (!exists) return records::fail(exists.error());
  // This must precede the extension check, since a missing file is removed whatever its name.
  if (!*exists) {
    if (auto r = remove_page(wiki, file); !r) return records::fail(r.error());
    return IndexOutcome::deleted();
  }
  if (!has_markdown_extension(file)) return IndexOutcome::unchanged();
  auto page_id = page_id_for_path(wiki.root(), file);
  if (!page_id) return records::fail(page_id.error());
  auto content = read_page_file(file);
  if (!content) return records::fail(content.error());
  {
    // The inner scope gives this connection back before the page is parsed, so that parsing holds
    // none and the second checkout does not need two at once.
    auto conn = wiki.pool().checkout();
    if (!conn) return records::fail(conn.error());
    // A failing read counts as no stored hash: the page is indexed again.
    auto stored = stored_content_hash(**conn, *page_id);
    if (stored && *stored && **stored == content->content_hash) return IndexOutcome::unchanged();
  }

  PageRows rows = page_rows(std::move(*page_id), std::move(*content), now_unix_seconds());
  auto conn = wiki.pool().checkout();
  if (!conn) return records::fail(conn.error());
  auto txn = Transaction::begin(**conn);
  if (!txn) return records::fail(txn.error());
  PageWriter writer(**conn);
  auto counts = writer.write(rows);
  // Returning before commit() abandons the transaction, which keeps the page's old rows.
  if (!counts) return records::fail(counts.error());
  if (auto r = resolve_refs(**conn); !r) return records::fail(r.error());
  if (auto r = txn->commit(); !r) return records::fail(r.error());
  return IndexOutcome::updated(counts->blocks, counts->refs);
}

records::WikiResult<void> remove_page(const WikiIndex& wiki, const std::filesystem::path& file) {
  auto page_id = page_id_for_path(wiki.root(), file);
  if (!page_id) return records::fail(page_id.error());
  auto conn = wiki.pool().checkout();
  if (!conn) return records::fail(conn.error());
  auto txn = Transaction::begin(**conn);
  if (!txn) return records::fail(txn.error());
  {
    PageWriter writer(**conn);
    if (auto r = writer.remove(*page_id); !r) return r;
  }
  if (auto r = resolve_refs(**conn); !r) return r;
  return txn->commit();
}

}  // namespace core::index
