/*
 * Runs the page and block lookups as SQL statements and turns their rows into records. The
 * functions that take a WikiIndex borrow a pooled connection; get_page and get_block wrap it in a
 * LookupSession for the one call, while the page list prepares its own statement. A bad row is
 * handled in one of three ways: the single-row reads treat it as absent, the property and
 * reference lists drop it, and the page and child lists fail as a whole. A subtree is first
 * collected flat, with indices as links, and nested afterwards.
 */
#include "core/index/query/lookups.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "core/records/block_meta.h"
#include "core/records/ref.h"
#include "core/sqlite/query_rows.h"

namespace core::index::query {
namespace {

using records::Block;
using records::Page;

constexpr std::string_view kListPagesSql = "SELECT * FROM pages ORDER BY id";
constexpr std::string_view kPageByIdSql = "SELECT * FROM pages WHERE id = ?";
constexpr std::string_view kBlockByIdSql = "SELECT * FROM blocks WHERE id = ?";
constexpr std::string_view kBlockPropertiesSql = "SELECT key, value FROM properties WHERE block_id = ? ORDER BY rowid";
// Unlike the property query this one sets no order, so callers cannot count on the order of a
// block's refs.
constexpr std::string_view kBlockRefsSql = "SELECT * FROM refs WHERE src_block = ?";
constexpr std::string_view kBlockMetaSql = "SELECT * FROM block_meta WHERE block_id = ?";
constexpr std::string_view kChildBlocksSql = "SELECT * FROM blocks WHERE parent_id = ? ORDER BY position";

// Steps once after binding `id` and converts the first row; none for every
// failure of the read (no row, a failed bind or step, a row that does not
// convert).
template <typename T, typename Reader>
std::optional<T> read_single_row(sqlite::Statement& stmt, std::string_view id, Reader reader) {
  if (!stmt.bind(1, id)) return std::nullopt;
  auto has_row = stmt.step();
  // The outer test is a failed step, the inner one a step that found no row. Both become none, so
  // a caller cannot tell a damaged row from an absent one.
  if (!has_row || !*has_row) return std::nullopt;
  auto value = reader(stmt);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Binds `id` and reads the rows of a list statement: rows that fail to
// convert are left out. A failed bind or step is Sql.
template <typename T, typename Reader>
base::WikiResult<std::vector<T>> read_lenient_list(sqlite::Statement& stmt, std::string_view id, Reader reader) {
  if (auto bound = stmt.bind(1, id); !bound) return base::fail(bound.error());
  return sqlite::read_rows_lenient<T>(stmt, reader);
}

base::WikiResult<records::json::StringPair> property_from_row(const sqlite::Statement& row) {
  auto key = row.text("key");
  if (!key) return base::fail(key.error());
  auto value = row.text("value");
  if (!value) return base::fail(value.error());
  return records::json::StringPair{std::move(*key), std::move(*value)};
}

// All child rows of one parent, read before the statement is released.
base::WikiResult<std::vector<Block>> read_child_rows(sqlite::StatementCache& statements, std::string_view parent_id) {
  auto stmt = statements.get(kChildBlocksSql);
  if (!stmt) return base::fail(stmt.error());
  if (auto bound = (*stmt)->bind(1, parent_id); !bound) return base::fail(bound.error());
  // Strict, unlike the property and reference lists: one child row that does not convert fails the
  // read. Dropping it would also lose everything below it without a word.
  return sqlite::read_rows_strict<Block>(**stmt, records::block_from_row);
}

}  // namespace

base::WikiResult<Page> LookupSession::page(std::string_view page_id) {
  auto stmt = statements_.get(kPageByIdSql);
  if (!stmt) return base::fail(stmt.error());
  auto page = read_single_row<Page>(**stmt, page_id, records::page_from_row);
  if (!page) return base::fail(base::WikiError::page_not_found(std::string(page_id)));
  return std::move(*page);
}

base::WikiResult<Block> LookupSession::block(std::string_view block_id, bool with_children) {
  std::optional<Block> block;
  {
    auto stmt = statements_.get(kBlockByIdSql);
    if (!stmt) return base::fail(stmt.error());
    block = read_single_row<Block>(**stmt, block_id, records::block_from_row);
    if (!block) return base::fail(base::WikiError::block_not_found(std::string(block_id)));
  }
  {
    auto stmt = statements_.get(kBlockPropertiesSql);
    if (!stmt) return base::fail(stmt.error());
    auto properties = read_lenient_list<records::json::StringPair>(**stmt, block_id, property_from_row);
    if (!properties) return base::fail(properties.error());
    block->properties = std::move(*properties);
  }
  {
    auto stmt = statements_.get(kBlockRefsSql);
    if (!stmt) return base::fail(stmt.error());
    auto refs = read_lenient_list<records::Ref>(**stmt, block_id, records::ref_from_row);
    if (!refs) return base::fail(refs.error());
    block->refs = std::move(*refs);
  }
  // There is no error branch: a statement that cannot be prepared leaves `meta` absent, just as a
  // failed read does, and the block is still returned.
  if (auto stmt = statements_.get(kBlockMetaSql)) {
    block->meta = read_single_row<records::BlockMeta>(**stmt, block_id, records::block_meta_from_row);
  }
  if (with_children) {
    auto children = child_blocks(block_id);
    if (!children) return base::fail(children.error());
    block->children = std::move(*children);
  }
  return std::move(*block);
}

base::WikiResult<std::vector<Block>> LookupSession::child_blocks(std::string_view parent_id) {
  // Depth-first with an explicit stack, in the order a recursive walk would
  // query; then each node's children are moved into it from the deepest
  // nodes up (a child always has a larger index than its parent).
  struct Node {
    Block block;
    std::vector<size_t> kids;
  };
  std::vector<Node> nodes(1);  // nodes[0] stands for the parent itself
  // Starts with the parent's own id, so a row that leads back to the starting block is recognised
  // too.
  std::unordered_set<std::string> placed{std::string(parent_id)};
  // Indices of nodes whose children are still to be read. Indices survive the growth of `nodes`;
  // references to its elements would not.
  std::vector<size_t> pending{0};
  while (!pending.empty()) {
    const size_t at = pending.back();
    pending.pop_back();
    const std::string id = at == 0 ? std::string(parent_id) : nodes[at].block.id;
    auto rows = read_child_rows(statements_, id);
    if (!rows) return base::fail(rows.error());
    for (Block& row : *rows) {
      // The id is copied into the set before the row is moved from below.
      if (!placed.insert(row.id).second) continue;  // a parent cycle leads back here
      // The current size is the index the child is about to get, so it has to be noted before the
      // push_back: with only the parent stored, the first child becomes 1.
      nodes[at].kids.push_back(nodes.size());
      nodes.push_back(Node{std::move(row), {}});
    }
    // Pushed in reverse so that the first child is popped first: kids {1, 2} go on as 2, 1, and
    // everything below 1 is read before 2. The reference is taken after the loop because push_back
    // may have moved the nodes.
    const std::vector<size_t>& kids = nodes[at].kids;
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
  }
  // The test compares before it decrements, so index 0 is handled and the unsigned counter ends
  // the loop without being used again. If 0 has kids {1, 2} and 1 has {3}, then 3 moves into 1
  // before 1 moves into 0; going forwards would move 1 away while still childless.
  for (size_t at = nodes.size(); at-- > 0;) {
    std::vector<Block>& children = nodes[at].block.children;
    children.reserve(nodes[at].kids.size());
    for (size_t kid : nodes[at].kids) children.push_back(std::move(nodes[kid].block));
  }
  return std::move(nodes[0].block.children);
}

base::WikiResult<void> visit_page_rows(const WikiIndex& wiki,
                                       const std::function<void(const records::PageRowView&)>& visit) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  // Declared after the connection, so it is destroyed first, before the connection goes back to
  // the pool.
  auto stmt = (*conn)->prepare(kListPagesSql);
  if (!stmt) return base::fail(stmt.error());
  while (true) {
    auto has_row = stmt->step();
    if (!has_row) return base::fail(std::move(has_row.error()));
    if (!*has_row) return {};
    auto row = records::page_row_view(*stmt);
    if (!row) return base::fail(std::move(row.error()));
    // The row is a view on the current statement row, so a visitor must copy what it keeps before
    // returning. Rows visited before a later failure have already been seen.
    visit(*row);
  }
}

base::WikiResult<std::vector<Page>> list_pages(const WikiIndex& wiki) {
  std::vector<Page> pages;
  auto visited = visit_page_rows(
      wiki, [&](const records::PageRowView& row) { pages.push_back(records::page_from_row_view(row)); });
  // The rows gathered so far are discarded here, which makes the list all or nothing.
  if (!visited) return base::fail(std::move(visited.error()));
  return pages;
}

base::WikiResult<Page> get_page(const WikiIndex& wiki, std::string_view page_id) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  // Declared after the connection, so the session's statements are gone before the connection is
  // returned.
  LookupSession session(**conn);
  return session.page(page_id);
}

base::WikiResult<Block> get_block(const WikiIndex& wiki, std::string_view block_id, bool with_children) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  LookupSession session(**conn);
  return session.block(block_id, with_children);
}

base::WikiResult<std::vector<Block>> load_child_blocks(sqlite::Connection& conn, std::string_view parent_id) {
  // The statements last for this call; a caller with many parents can hold one LookupSession and
  // prepare them once.
  LookupSession session(conn);
  return session.child_blocks(parent_id);
}

}  // namespace core::index::query
