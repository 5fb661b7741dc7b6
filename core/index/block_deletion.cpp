#include "core/index/block_deletion.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/records/json_writer.h"

namespace core::index {
namespace {

// The two triggers as the schema creates them, white space collapsed. Only
// these are set aside; any other text takes the plain path.
constexpr std::string_view kDeleteTrigger =
    "CREATE TRIGGER blocks_ad AFTER DELETE ON blocks FOR EACH ROW BEGIN DELETE FROM fts WHERE block_id = old.id; "
    "END";
constexpr std::string_view kUpdateTrigger =
    "CREATE TRIGGER blocks_au AFTER UPDATE ON blocks FOR EACH ROW BEGIN UPDATE fts SET content = new.content, "
    "page_title = (SELECT title FROM pages WHERE id = new.page_id), tags = (SELECT IFNULL(GROUP_CONCAT(target, ' "
    "'), '') FROM refs WHERE src_block = new.id AND kind = 'tag') WHERE block_id = old.id; END";

std::string collapse_blanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The statements below name the set of doomed pages as this subquery, with
// the JSON array bound as ?1.
constexpr std::string_view kDoomed = "SELECT value FROM json_each(?1)";

WikiResult<Statement> prepare_bound(Connection& conn, const std::string& sql, std::string_view page_ids) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return records::fail(stmt.error());
  if (auto r = stmt->bind(1, page_ids); !r) return records::fail(r.error());
  return stmt;
}

WikiResult<bool> exists(Connection& conn, const std::string& sql, std::string_view page_ids) {
  auto stmt = prepare_bound(conn, sql, page_ids);
  if (!stmt) return records::fail(stmt.error());
  auto row = stmt->step();
  if (!row) return records::fail(row.error());
  return *row && stmt->column_int64(0) != 0;
}

WikiResult<void> run(Connection& conn, const std::string& sql, std::string_view page_ids) {
  auto stmt = prepare_bound(conn, sql, page_ids);
  if (!stmt) return records::fail(stmt.error());
  return stmt->run();
}

struct StoredTrigger {
  std::string name;
  std::string sql;
};

// The stored text of blocks_ad and blocks_au when both exist as the schema
// makes them; none otherwise.
WikiResult<std::optional<std::vector<StoredTrigger>>> settable_triggers(Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'blocks'"
      " AND name IN ('blocks_ad', 'blocks_au') ORDER BY name");
  if (!stmt) return records::fail(stmt.error());
  std::vector<StoredTrigger> triggers;
  while (true) {
    auto row = stmt->step();
    if (!row) return records::fail(row.error());
    if (!*row) break;
    if (stmt->column_type(1) != SQLITE_TEXT) return std::nullopt;
    triggers.push_back({stmt->column_text(0), stmt->column_text(1)});
  }
  if (triggers.size() != 2 || collapse_blanks(triggers[0].sql) != kDeleteTrigger ||
      collapse_blanks(triggers[1].sql) != kUpdateTrigger) {
    return std::nullopt;
  }
  return triggers;
}

}  // namespace

std::string json_array_of_texts(const std::vector<std::string>& texts) {
  records::JsonWriter out;
  out.begin_array();
  for (const std::string& text : texts) out.string(text);
  out.end_array();
  return out.take();
}

WikiResult<void> delete_pages(Connection& conn, std::string_view page_ids) {
  const std::string delete_blocks = fmt::format("DELETE FROM blocks WHERE page_id IN ({})", kDoomed);
  const std::string delete_page_rows = fmt::format("DELETE FROM pages WHERE id IN ({})", kDoomed);

  auto has_blocks = exists(conn, fmt::format("SELECT EXISTS (SELECT 1 FROM blocks WHERE page_id IN ({}))", kDoomed),
                           page_ids);
  if (!has_blocks) return records::fail(has_blocks.error());
  if (!*has_blocks) return run(conn, delete_page_rows, page_ids);

  // A child outside the doomed pages would keep its row with parent_id set
  // to NULL, and blocks_au would have refreshed its full-text row.
  auto outside_child = exists(conn,
                              fmt::format("SELECT EXISTS (SELECT 1 FROM blocks c JOIN blocks p ON c.parent_id = p.id"
                                          " WHERE p.page_id IN ({0}) AND c.page_id NOT IN ({0}))",
                                          kDoomed),
                              page_ids);
  if (!outside_child) return records::fail(outside_child.error());
  std::optional<std::vector<StoredTrigger>> triggers;
  if (!*outside_child) {
    auto found = settable_triggers(conn);
    if (!found) return records::fail(found.error());
    triggers = std::move(*found);
  }
  if (!triggers) {
    if (auto r = run(conn, delete_blocks, page_ids); !r) return r;
    return run(conn, delete_page_rows, page_ids);
  }

  if (auto r = run(conn, fmt::format("DELETE FROM fts WHERE block_id IN (SELECT id FROM blocks WHERE page_id IN ({}))",
                                     kDoomed),
                   page_ids);
      !r) {
    return r;
  }
  for (const StoredTrigger& t : *triggers) {
    if (auto r = conn.execute(fmt::format("DROP TRIGGER \"{}\"", t.name)); !r) return r;
  }
  if (auto r = run(conn, delete_blocks, page_ids); !r) return r;
  if (auto r = run(conn, delete_page_rows, page_ids); !r) return r;
  for (const StoredTrigger& t : *triggers) {
    if (auto r = conn.execute(t.sql); !r) return r;
  }
  return {};
}

}  // namespace core::index
