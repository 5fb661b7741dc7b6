#pragma once
// Page and block lookups over the index: the page list, one page by id, one
// block by id with its properties, references and provenance (and, when
// asked, its subtree).
//
// Ids are compared byte for byte: nothing is trimmed or normalised and a page
// id keeps its extension. Each public operation borrows one pooled connection
// for all of its statements and gives it back before it returns; no
// transaction spans the statements.

#include <functional>
#include <string_view>
#include <vector>

#include "core/records/block.h"
#include "core/records/page.h"
#include "core/sqlite/sqlite_db.h"
#include "core/sqlite/statement_cache.h"
#include "core/wiki_index.h"

namespace core::index::query {

// Every page of the index in id order (byte order). Fails with Pool, or with
// Sql for the first statement, step or row that fails (no partial list).
[[nodiscard]] base::WikiResult<std::vector<records::Page>> list_pages(const WikiIndex& wiki);

// The rows that list_pages reads, in the same order, each handed to `visit`
// in place (records::page_row_view) before the statement moves on: for a
// caller that looks at every page and keeps few. Fails exactly as list_pages
// fails (a row that cannot be read ends the walk with its error).
[[nodiscard]] base::WikiResult<void> visit_page_rows(const WikiIndex& wiki,
                                                     const std::function<void(const records::PageRowView&)>& visit);

// The page stored under exactly this id. Fails with PageNotFound (the id as
// given) when there is no such row or the row cannot be read; Pool and a
// statement that cannot be prepared (Sql) pass through.
[[nodiscard]] base::WikiResult<records::Page> get_page(const WikiIndex& wiki, std::string_view page_id);

// The block stored under exactly this id, with `properties` (stored order),
// `refs` and `meta` filled. With `with_children`, `children` holds its
// descendants in ascending position to any depth, each with its row fields
// and children only; otherwise `children` is empty.
// Fails with BlockNotFound (the id as given) when the block row cannot be
// read; with Sql when the property or reference statement cannot be prepared,
// bound or stepped. Unreadable property and reference rows are left out and a failing
// provenance read leaves `meta` absent. A subtree failure is the result.
[[nodiscard]] base::WikiResult<records::Block> get_block(const WikiIndex& wiki, std::string_view block_id,
                                                         bool with_children);

// The children of a block on the caller's connection, in ascending position,
// each with its own children to any depth (row fields only). The tree is
// built without recursion; a block met a second time (a parent cycle in the
// index) is not placed again. Fails with Sql for the first failing
// statement, step or row.
[[nodiscard]] base::WikiResult<std::vector<records::Block>> load_child_blocks(sqlite::Connection& conn,
                                                                              std::string_view parent_id);

// The lookups above on one connection that the caller holds, with their
// statements prepared once for the session: for operations that look up
// many pages or blocks in one call. Same results and errors as the
// operations above (Pool excepted, since nothing is checked out).
class LookupSession {
 public:
  explicit LookupSession(sqlite::Connection& conn) : statements_(conn) {}

  [[nodiscard]] base::WikiResult<records::Page> page(std::string_view page_id);
  [[nodiscard]] base::WikiResult<records::Block> block(std::string_view block_id, bool with_children);
  [[nodiscard]] base::WikiResult<std::vector<records::Block>> child_blocks(std::string_view parent_id);

  sqlite::StatementCache& statements() { return statements_; }

 private:
  sqlite::StatementCache statements_;
};

}  // namespace core::index::query
