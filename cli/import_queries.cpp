#include "cli/import_queries.h"

namespace cli {
namespace {

using core::base::WikiError;
using core::base::WikiResult;

constexpr std::string_view kInsertRawImportSql =
    "INSERT OR REPLACE INTO raw_imports (raw_path, source_path, content_hash, imported_at) VALUES (?, ?, ?, ?)";
constexpr std::string_view kRawPathByHashSql = "SELECT raw_path FROM raw_imports WHERE content_hash = ? LIMIT 1";
constexpr std::string_view kCountPageBlocksSql = "SELECT COUNT(*) FROM blocks WHERE page_id = ?";
constexpr std::string_view kPageTitleSql = "SELECT title FROM pages WHERE id = ?";

// Runs a one-parameter query and reads the first column of its first row
// with `read`; no row is an error naming `what`.
template <typename Read>
auto first_row(core::sqlite::Connection& conn, std::string_view sql, std::string_view param, std::string_view what,
               Read&& read) -> decltype(read(std::declval<core::sqlite::Statement&>())) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return tl::unexpected(std::move(stmt.error()));
  if (auto bound = stmt->bind(1, param); !bound) return tl::unexpected(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return tl::unexpected(WikiError::other("no " + std::string(what)));
  return read(*stmt);
}

}  // namespace

WikiResult<void> insert_raw_import(core::sqlite::Connection& conn, std::string_view raw_path,
                                   std::string_view source_path, std::string_view content_hash, int64_t imported_at) {
  auto stmt = conn.prepare(kInsertRawImportSql);
  if (!stmt) return tl::unexpected(std::move(stmt.error()));
  return stmt->bind(1, raw_path)
      .and_then([&] { return stmt->bind(2, source_path); })
      .and_then([&] { return stmt->bind(3, content_hash); })
      .and_then([&] { return stmt->bind(4, imported_at); })
      .and_then([&] { return stmt->run(); });
}

WikiResult<std::string> query_raw_path_by_hash(core::sqlite::Connection& conn, std::string_view content_hash) {
  return first_row(conn, kRawPathByHashSql, content_hash, "raw import with this content hash",
                   [](core::sqlite::Statement& s) { return s.text("raw_path"); });
}

WikiResult<uint64_t> count_page_blocks(core::sqlite::Connection& conn, std::string_view page_id) {
  return first_row(conn, kCountPageBlocksSql, page_id, "block count",
                   [](core::sqlite::Statement& s) -> WikiResult<uint64_t> {
                     int64_t n = s.column_int64(0);
                     return n < 0 ? 0 : static_cast<uint64_t>(n);
                   });
}

WikiResult<std::string> query_page_title(core::sqlite::Connection& conn, std::string_view page_id) {
  return first_row(conn, kPageTitleSql, page_id, "page " + std::string(page_id),
                   [](core::sqlite::Statement& s) { return s.text("title"); });
}

}  // namespace cli
