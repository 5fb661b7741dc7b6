#pragma once
// The writes of page indexing: replacing one page's rows (page, blocks,
// properties, references) while keeping the provenance rows of the blocks
// whose ids survive, refreshing the tags of the page's full-text rows, and
// removing a page. Every operation runs on the caller's connection and,
// where it writes several statements, inside the caller's transaction or
// savepoint; on failure the caller rolls back. The resolved flags of the
// references are left to the caller (resolve_refs).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/page_file.h"
#include "core/index/sqlite_db.h"
#include "core/index/statement_cache.h"

namespace core::index {

// One block_meta row as stored; the texts are not interpreted.
struct SavedBlockMeta {
  std::string block_id;
  std::string source;
  std::optional<std::string> source_doc;
  std::optional<std::string> source_locator;
  std::optional<std::string> model_id;
  std::optional<double> confidence;
  std::string verification;
  std::optional<std::string> agent_session_id;
  std::optional<std::string> reviewed_by;
  std::optional<int64_t> reviewed_at;
  int64_t created_at = 0;

  bool operator==(const SavedBlockMeta&) const = default;
};

// The stored content_hash of the page, none when it has no row. Fails with Sql.
[[nodiscard]] WikiResult<std::optional<std::string>> stored_content_hash(Connection& conn, std::string_view page_id);

// The block_meta rows of the page's blocks, in the order read. Fails with
// Sql, also when a row cannot be read.
[[nodiscard]] WikiResult<std::vector<SavedBlockMeta>> snapshot_block_meta(Connection& conn, std::string_view page_id);
[[nodiscard]] WikiResult<std::vector<SavedBlockMeta>> snapshot_block_meta(StatementCache& statements,
                                                                          std::string_view page_id);

// Writes back, unchanged, each saved row whose block exists now; a row whose
// existence check fails is passed over. Fails with Sql when a write fails.
[[nodiscard]] WikiResult<void> restore_block_meta(Connection& conn, const std::vector<SavedBlockMeta>& saved);
[[nodiscard]] WikiResult<void> restore_block_meta(StatementCache& statements, const std::vector<SavedBlockMeta>& saved);

// Sets the `tags` of every full-text row of the page to the targets of its
// block's tag references joined by blanks ("" when none). Fails with Sql.
[[nodiscard]] WikiResult<void> refresh_fts_tags(Connection& conn, std::string_view page_id);

// The numbers of rows written for one page.
struct PageWriteCounts {
  uint64_t blocks = 0;
  uint64_t refs = 0;
};

// Writes pages on one connection, reusing its prepared statements.
// Precondition: the connection outlives the writer; one thread at a time.
class PageWriter {
 public:
  explicit PageWriter(Connection& conn) : statements_(conn) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Replaces every row of the page with `page`: saves the provenance rows of
  // its blocks, deletes its blocks and page row (the schema's cascades take
  // references, properties, provenance, review history and full-text rows),
  // inserts the page row, the blocks in order with their properties (a key
  // repeated in one block keeps its last value) and references (resolved 0),
  // restores the saved provenance rows whose blocks exist again and fills in
  // the tags of the new full-text rows. Must run inside a transaction or
  // savepoint; fails with Sql (e.g. a block id that another page holds).
  [[nodiscard]] WikiResult<PageWriteCounts> write(const PageRows& page);

  // Deletes the page row; the cascades take everything attached to it. A
  // page without a row is no error. Fails with Sql.
  [[nodiscard]] WikiResult<void> remove(std::string_view page_id);

 private:
  [[nodiscard]] WikiResult<int64_t> max_fts_rowid();
  [[nodiscard]] WikiResult<void> insert_block(const PageRows& page, const ParsedBlock& block,
                                              const std::string* parent_id, PageWriteCounts& counts);

  StatementCache statements_;
};

}  // namespace core::index
