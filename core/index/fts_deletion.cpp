#include "core/index/fts_deletion.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/index/json_lists.h"

namespace core::index {
namespace {

constexpr std::string_view kPagesSql =
    "SELECT j.value, p.title FROM json_each(?1) j LEFT JOIN pages p ON p.id = j.value";
constexpr std::string_view kBlocksSql = "SELECT id FROM blocks WHERE page_id = ?1";
constexpr std::string_view kRowsByTitleSql = "SELECT rowid, block_id FROM fts WHERE fts MATCH ?1 AND page_id = ?2";
constexpr std::string_view kDeleteRowsSql = "DELETE FROM fts WHERE rowid IN (SELECT value FROM json_each(?1))";

// The full-text query for a phrase in page_title (a double quote doubled).
std::string title_phrase(std::string_view title) {
  std::string query = "page_title : \"";
  for (char c : title) query += c == '"' ? std::string("\"\"") : std::string(1, c);
  query += '"';
  return query;
}

// Whether `title` holds a character the tokenizer keeps (a letter, a digit
// or any non-ASCII character); a phrase without tokens matches nothing.
bool may_hold_tokens(std::string_view title) {
  for (unsigned char c : title) {
    if (c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
  }
  return false;
}

}  // namespace

base::WikiResult<bool> delete_fts_rows_by_title(sqlite::Connection& conn, std::string_view page_ids) {
  struct Page {
    std::string id;
    std::string title;
  };
  std::vector<Page> pages;
  {
    auto stmt = conn.prepare(kPagesSql);
    if (!stmt) return base::fail(stmt.error());
    if (auto r = stmt->bind(1, page_ids); !r) return base::fail(r.error());
    while (true) {
      auto row = stmt->step();
      if (!row) return base::fail(row.error());
      if (!*row) break;
      if (pages.size() == kMaxPagesMatchedByTitle) return false;
      // A page without its row (or whose title cannot be matched) may still
      // have blocks: leave it to the scan.
      if (stmt->column_type(0) != SQLITE_TEXT || stmt->column_type(1) != SQLITE_TEXT) return false;
      pages.push_back({stmt->column_text(0), stmt->column_text(1)});
    }
  }

  std::vector<int64_t> rowids;
  for (const Page& page : pages) {
    std::unordered_set<std::string> blocks;
    auto listed = conn.prepare(kBlocksSql);
    if (!listed) return base::fail(listed.error());
    if (auto r = listed->bind(1, page.id); !r) return base::fail(r.error());
    while (true) {
      auto row = listed->step();
      if (!row) return base::fail(row.error());
      if (!*row) break;
      blocks.insert(listed->column_text(0));
    }
    if (blocks.empty()) continue;
    if (!may_hold_tokens(page.title)) return false;
    auto matched = conn.prepare(kRowsByTitleSql);
    if (!matched) return base::fail(matched.error());
    if (auto r = matched->bind(1, title_phrase(page.title)); !r) return base::fail(r.error());
    if (auto r = matched->bind(2, page.id); !r) return base::fail(r.error());
    size_t found = 0;
    while (true) {
      auto row = matched->step();
      if (!row) return false;  // the title did not make a valid query: scan instead
      if (!*row) break;
      if (matched->column_type(1) != SQLITE_TEXT || !blocks.contains(matched->column_text(1))) continue;
      rowids.push_back(matched->column_int64(0));
      ++found;
    }
    // Each block has exactly one full-text row; anything else is left to the scan.
    if (found != blocks.size()) return false;
  }
  if (rowids.empty()) return true;
  auto deleted = conn.prepare(kDeleteRowsSql);
  if (!deleted) return base::fail(deleted.error());
  if (auto r = deleted->bind(1, json_array_of_integers(rowids)); !r) return base::fail(r.error());
  if (auto r = deleted->run(); !r) return base::fail(r.error());
  return conn.changes() == static_cast<int64_t>(rowids.size());
}

}  // namespace core::index
