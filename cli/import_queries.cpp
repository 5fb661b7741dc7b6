/*
 * Runs the import command's statements on a connection that the caller owns, each prepared for one
 * call. The three text lookups go through first_text, which binds one value, steps once and turns
 * a missing row into an error that names what was sought. The insert and the block count have no
 * such case: one returns no value, the other gives 0.
 */
#include "cli/import_queries.h"

#include "core/sqlite/query_rows.h"

namespace cli {
namespace {

using core::base::WikiError;
using core::base::WikiResult;

// A row that collides on a unique key is deleted and written anew, so a column left out of this
// list would take its default instead of keeping its old value.
constexpr std::string_view kInsertRawImportSql =
    "INSERT OR REPLACE INTO raw_imports (raw_path, source_path, content_hash, imported_at) VALUES (?, ?, ?, ?)";
// With no ORDER BY, SQL does not promise which path comes back when several rows share the hash.
constexpr std::string_view kRawPathByHashSql = "SELECT raw_path FROM raw_imports WHERE content_hash = ? LIMIT 1";
constexpr std::string_view kSourcePathByRawPathSql = "SELECT source_path FROM raw_imports WHERE raw_path = ?";
constexpr std::string_view kCountPageBlocksSql = "SELECT COUNT(*) FROM blocks WHERE page_id = ?";
constexpr std::string_view kPageTitleSql = "SELECT title FROM pages WHERE id = ?";

// Runs a one-parameter query and reads the text column `column` of its
// first row; no row is an error naming `what`.
WikiResult<std::string> first_text(core::sqlite::Connection& conn, std::string_view sql, std::string_view param,
                                   std::string_view column, std::string_view what) {
  auto stmt = core::sqlite::prepare_bound(conn, sql, param);
  if (!stmt) return tl::unexpected(std::move(stmt.error()));
  auto row = stmt->step();
  if (!row) return tl::unexpected(std::move(row.error()));
  // Two levels: an empty `row` is a failed step, a false value inside it is a query that matched
  // nothing.
  if (!*row) return tl::unexpected(WikiError::other("no " + std::string(what)));
  return stmt->text(column);
}

}  // namespace

WikiResult<void> insert_raw_import(core::sqlite::Connection& conn, std::string_view raw_path,
                                   std::string_view source_path, std::string_view content_hash, int64_t imported_at) {
  auto stmt = core::sqlite::prepare_bound(conn, kInsertRawImportSql, raw_path, source_path, content_hash, imported_at);
  if (!stmt) return tl::unexpected(std::move(stmt.error()));
  return stmt->run();
}

WikiResult<std::string> query_raw_path_by_hash(core::sqlite::Connection& conn, std::string_view content_hash) {
  return first_text(conn, kRawPathByHashSql, content_hash, "raw_path", "raw import with this content hash");
}

WikiResult<std::string> query_import_source_path(core::sqlite::Connection& conn, std::string_view raw_path) {
  return first_text(conn, kSourcePathByRawPathSql, raw_path, "source_path", "raw import " + std::string(raw_path));
}

WikiResult<uint64_t> count_page_blocks(core::sqlite::Connection& conn, std::string_view page_id) {
  auto count = core::sqlite::select_count(conn, kCountPageBlocksSql, page_id);
  if (!count) return tl::unexpected(std::move(count.error()));
  // The count arrives signed; without the clamp a negative such as -1 would turn into
  // 18446744073709551615.
  return *count < 0 ? 0 : static_cast<uint64_t>(*count);
}

WikiResult<std::string> query_page_title(core::sqlite::Connection& conn, std::string_view page_id) {
  return first_text(conn, kPageTitleSql, page_id, "title", "page " + std::string(page_id));
}

}  // namespace cli
