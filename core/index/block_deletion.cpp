#include "core/index/block_deletion.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/index/block_triggers.h"
#include "core/index/fts_deletion.h"

namespace core::index {
namespace {

// The pages to delete: statements name their blocks with `blocks_where` and
// the pages with `pages_where`, both with `ids` (when set) bound as ?1.
struct Doomed {
  std::string blocks_where;
  std::string pages_where;
  std::optional<std::string_view> ids;
  bool all = false;  // every page: no block can be left with a deleted parent
};

base::WikiResult<sqlite::Statement> prepare_bound(sqlite::Connection& conn, const std::string& sql,
                                                  const Doomed& doomed) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  if (doomed.ids) {
    if (auto r = stmt->bind(1, *doomed.ids); !r) return base::fail(r.error());
  }
  return stmt;
}

base::WikiResult<int64_t> single_integer(sqlite::Connection& conn, const std::string& sql, const Doomed& doomed) {
  auto stmt = prepare_bound(conn, sql, doomed);
  if (!stmt) return base::fail(stmt.error());
  auto row = stmt->step();
  if (!row) return base::fail(row.error());
  return *row ? stmt->column_int64(0) : 0;
}

base::WikiResult<void> run(sqlite::Connection& conn, const std::string& sql, const Doomed& doomed) {
  auto stmt = prepare_bound(conn, sql, doomed);
  if (!stmt) return base::fail(stmt.error());
  return stmt->run();
}

// Deleting a block whose children still exist updates each child (parent_id
// set to NULL) before the child goes too. Deleting the deepest blocks first
// spares those updates; the last statement takes whatever is left (a depth
// that does not follow the parents costs the updates, nothing else).
constexpr int64_t kMaxOrderedDepth = 64;

base::WikiResult<void> delete_blocks(sqlite::Connection& conn, const Doomed& doomed) {
  auto max_depth = single_integer(
      conn, fmt::format("SELECT IFNULL(MAX(depth), 0) FROM blocks WHERE {}", doomed.blocks_where), doomed);
  if (!max_depth) return base::fail(max_depth.error());
  if (*max_depth <= kMaxOrderedDepth) {
    for (int64_t depth = *max_depth; depth > 0; --depth) {
      if (auto r =
              run(conn, fmt::format("DELETE FROM blocks WHERE {} AND depth >= {}", doomed.blocks_where, depth), doomed);
          !r) {
        return r;
      }
    }
  }
  return run(conn, fmt::format("DELETE FROM blocks WHERE {}", doomed.blocks_where), doomed);
}

base::WikiResult<void> delete_doomed(sqlite::Connection& conn, const Doomed& doomed) {
  const std::string delete_page_rows = fmt::format("DELETE FROM pages WHERE {}", doomed.pages_where);
  auto has_blocks =
      single_integer(conn, fmt::format("SELECT EXISTS (SELECT 1 FROM blocks WHERE {})", doomed.blocks_where), doomed);
  if (!has_blocks) return base::fail(has_blocks.error());
  if (*has_blocks == 0) return run(conn, delete_page_rows, doomed);

  // A child outside the doomed pages would keep its row with parent_id set
  // to NULL, and blocks_au would have refreshed its full-text row.
  base::WikiResult<int64_t> outside_child = 0;
  if (!doomed.all) {
    outside_child =
        single_integer(conn,
                       fmt::format("SELECT EXISTS (SELECT 1 FROM blocks c JOIN blocks p ON c.parent_id = p.id"
                                   " WHERE p.{0} AND NOT (c.{0}))",
                                   doomed.blocks_where),
                       doomed);
  }
  if (!outside_child) return base::fail(outside_child.error());
  std::optional<TriggersAside> triggers;
  if (*outside_child == 0) {
    auto aside = set_triggers_aside(conn, {BlockTrigger::Delete, BlockTrigger::Update});
    if (!aside) return base::fail(aside.error());
    triggers = std::move(*aside);
  }
  if (!triggers) {
    if (auto r = delete_blocks(conn, doomed); !r) return r;
    return run(conn, delete_page_rows, doomed);
  }

  // What blocks_ad would delete: for a few pages found through their
  // titles, else in one scan. blocks_au has nothing left to do: every child
  // whose parent goes is deleted too.
  base::WikiResult<bool> by_title = false;
  if (doomed.ids) by_title = delete_fts_rows_by_title(conn, *doomed.ids);
  if (!by_title) return base::fail(by_title.error());
  if (!*by_title) {
    if (auto r =
            run(conn,
                fmt::format("DELETE FROM fts WHERE block_id IN (SELECT id FROM blocks WHERE {})", doomed.blocks_where),
                doomed);
        !r) {
      return r;
    }
  }
  if (auto r = delete_blocks(conn, doomed); !r) return r;
  if (auto r = run(conn, delete_page_rows, doomed); !r) return r;
  return restore_triggers(conn, *triggers);
}

}  // namespace

base::WikiResult<void> delete_pages(sqlite::Connection& conn, std::string_view page_ids) {
  return delete_doomed(conn, {"page_id IN (SELECT value FROM json_each(?1))", "id IN (SELECT value FROM json_each(?1))",
                              page_ids, false});
}

base::WikiResult<void> delete_all_pages(sqlite::Connection& conn) {
  return delete_doomed(conn, {"1", "1", std::nullopt, true});
}

}  // namespace core::index
