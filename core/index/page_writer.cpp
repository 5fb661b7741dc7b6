/*
 * Replaces or removes one page's rows in the index database and carries block metadata across the
 * replacement. PageWriter::write drives the path: it copies the metadata into memory, deletes the
 * old rows, inserts the page, its blocks and their references, writes the metadata back and then
 * fills in tags. The order matters, because the deletion takes the metadata with it and each later
 * step looks for rows made by an earlier one. No function here opens a transaction or rolls back;
 * an error is handed up at once, with the earlier statements already run.
 */
#include "core/index/page_writer.h"

#include <limits>
#include <utility>

#include "core/records/enums.h"

namespace core::index {
namespace {

constexpr std::string_view kStoredHashSql = "SELECT content_hash FROM pages WHERE id = ?";
// block_meta is reached through blocks, so this finds rows only while the page's old blocks still
// exist.
constexpr std::string_view kSnapshotMetaSql =
    "SELECT bm.* FROM block_meta bm JOIN blocks b ON b.id = bm.block_id WHERE b.page_id = ?";
constexpr std::string_view kBlockExistsSql = "SELECT COUNT(1) FROM blocks WHERE id = ?";
constexpr std::string_view kRestoreMetaSql =
    "INSERT OR REPLACE INTO block_meta (block_id, source, source_doc, source_locator, model_id, confidence, "
    "verification, agent_session_id, reviewed_by, reviewed_at, created_at)\n"
    "             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kDeleteBlocksSql = "DELETE FROM blocks WHERE page_id = ?";
constexpr std::string_view kDeletePageSql = "DELETE FROM pages WHERE id = ?";
// The ten placeholders are filled by position from the argument list in write; a column added here
// needs its value at the same place there.
constexpr std::string_view kInsertPageSql =
    "INSERT INTO pages (id, title, kind, frontmatter, mtime_ns, size_bytes, content_hash, has_unanchored_blocks, "
    "parse_error, indexed_at)\n"
    "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertBlockSql =
    "INSERT INTO blocks (id, page_id, parent_id, position, depth, kind, heading_level, code_lang, media_path, "
    "content, src_line, created_at, updated_at)\n"
    "         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// SQLite accepts this conflict target only if the table has a unique constraint or index on
// exactly (block_id, key).
constexpr std::string_view kUpsertPropertySql =
    "INSERT INTO properties (block_id, key, value) VALUES (?, ?, ?)\n"
    "         ON CONFLICT(block_id, key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kInsertRefSql =
    "INSERT INTO refs (src_block, target, kind, raw_text, src_offset, resolved)\n"
    "         VALUES (?, ?, ?, ?, ?, ?)";
// The full-text rows of a page hold empty tags when the insert trigger makes
// them (a block's references are inserted after the block).
constexpr std::string_view kRefreshTagsSql =
    "UPDATE fts\n"
    "         SET tags = (\n"
    "             SELECT IFNULL(GROUP_CONCAT(target, ' '), '')\n"
    "             FROM refs\n"
    "             WHERE src_block = fts.block_id AND kind = 'tag'\n"
    "         )\n"
    "         WHERE page_id = ?";
// The same for the rows just made: `page_id` is not indexed in the full-text
// table, so the rows are found by rowid (new rows come after every old one),
// and only rows whose block has a tag change; the others keep "".
constexpr std::string_view kRefreshNewTagsSql =
    "UPDATE fts SET tags = (SELECT IFNULL(GROUP_CONCAT(target, ' '), '') FROM refs"
    " WHERE src_block = fts.block_id AND kind = 'tag')"
    " WHERE rowid > ? AND page_id = ?"
    " AND EXISTS (SELECT 1 FROM refs WHERE src_block = fts.block_id AND kind = 'tag')";
// On an empty table this yields no row, where MAX(rowid) would yield one row holding NULL;
// max_fts_rowid relies on that difference.
constexpr std::string_view kMaxFtsRowidSql = "SELECT rowid FROM fts ORDER BY rowid DESC LIMIT 1";

// Binds `args` to the parameters 1, 2, ... in order and runs the statement.
template <typename... Args>
WikiResult<void> run_bound(Statement& stmt, const Args&... args) {
  int pos = 0;
  // Starts as success. The fold below runs left to right, and after the first failed bind the
  // remaining ones are skipped, so that first error is what remains.
  WikiResult<void> bound;
  ((bound = bound ? stmt.bind(++pos, args) : bound), ...);
  // Leaving here keeps a statement with only some of its parameters bound from running.
  if (!bound) return bound;
  return stmt.run();
}

// Takes the statement from the cache by its SQL text. The arguments stay references up to the run,
// so temporaries made in the call, such as casts, are still alive when it executes.
template <typename... Args>
WikiResult<void> run_cached(StatementCache& statements, std::string_view sql, const Args&... args) {
  auto stmt = statements.get(sql);
  if (!stmt) return records::fail(std::move(stmt.error()));
  return run_bound(**stmt, args...);
}

WikiResult<SavedBlockMeta> saved_meta_from_row(const Statement& row) {
  SavedBlockMeta m;
  // The columns are read in table order; the first that fails fails the row.
  WikiResult<void> ok;
  // The column is already read when this is called, so after a failure the later columns are still
  // read but their results are dropped, and the first error is kept.
  auto take = [&](auto& field, auto value) {
    if (!ok) return;
    if (!value) {
      ok = records::fail(std::move(value.error()));
      return;
    }
    field = std::move(*value);
  };
  take(m.block_id, row.text("block_id"));
  take(m.source, row.text("source"));
  take(m.source_doc, row.optional_text("source_doc"));
  take(m.source_locator, row.optional_text("source_locator"));
  take(m.model_id, row.optional_text("model_id"));
  take(m.confidence, row.optional_real("confidence"));
  take(m.verification, row.text("verification"));
  take(m.agent_session_id, row.optional_text("agent_session_id"));
  take(m.reviewed_by, row.optional_text("reviewed_by"));
  take(m.reviewed_at, row.optional_integer("reviewed_at"));
  take(m.created_at, row.integer("created_at"));
  if (!ok) return records::fail(std::move(ok.error()));
  return m;
}

// Whether a block with this id exists; none when the lookup fails.
std::optional<bool> block_exists(StatementCache& statements, std::string_view block_id) {
  auto stmt = statements.get(kBlockExistsSql);
  if (!stmt || !(*stmt)->bind(1, block_id)) return std::nullopt;
  auto has_row = (*stmt)->step();
  // COUNT gives one row even when nothing matches, so a step without a row counts as a failed
  // lookup, not as a missing block.
  if (!has_row || !*has_row) return std::nullopt;
  return (*stmt)->column_int64(0) > 0;
}

}  // namespace

WikiResult<std::optional<std::string>> stored_content_hash(Connection& conn, std::string_view page_id) {
  auto stmt = conn.prepare(kStoredHashSql);
  if (!stmt) return records::fail(stmt.error());
  if (auto r = stmt->bind(1, page_id); !r) return records::fail(r.error());
  auto has_row = stmt->step();
  if (!has_row) return records::fail(has_row.error());
  // Success with nothing inside, so a caller can tell a page that has no row from a lookup that
  // failed.
  if (!*has_row) return std::optional<std::string>();
  auto hash = stmt->text("content_hash");
  if (!hash) return records::fail(hash.error());
  return std::optional<std::string>(std::move(*hash));
}

WikiResult<std::vector<SavedBlockMeta>> snapshot_block_meta(StatementCache& statements, std::string_view page_id) {
  auto stmt = statements.get(kSnapshotMetaSql);
  if (!stmt) return records::fail(stmt.error());
  if (auto r = (*stmt)->bind(1, page_id); !r) return records::fail(r.error());
  std::vector<SavedBlockMeta> saved;
  while (true) {
    auto has_row = (*stmt)->step();
    if (!has_row) return records::fail(has_row.error());
    if (!*has_row) break;
    auto row = saved_meta_from_row(**stmt);
    // One unreadable row gives up the whole snapshot; write then stops before it has deleted
    // anything.
    if (!row) return records::fail(row.error());
    saved.push_back(std::move(*row));
  }
  return saved;
}

WikiResult<std::vector<SavedBlockMeta>> snapshot_block_meta(Connection& conn, std::string_view page_id) {
  // This cache lasts only for the call; the returned rows own their strings and do not depend on
  // it.
  StatementCache statements(conn);
  return snapshot_block_meta(statements, page_id);
}

WikiResult<void> restore_block_meta(StatementCache& statements, const std::vector<SavedBlockMeta>& saved) {
  for (const SavedBlockMeta& m : saved) {
    // With a, b and c saved and only a and c present after the rewrite, two rows are written back
    // and the metadata of b is gone.
    if (!block_exists(statements, m.block_id).value_or(false)) continue;  // a failed check passes the row over
    if (auto r = run_cached(statements, kRestoreMetaSql, m.block_id, m.source, m.source_doc, m.source_locator,
                            m.model_id, m.confidence, m.verification, m.agent_session_id, m.reviewed_by,
                            m.reviewed_at, m.created_at);
        !r) {
      return r;
    }
  }
  return {};
}

WikiResult<void> restore_block_meta(Connection& conn, const std::vector<SavedBlockMeta>& saved) {
  StatementCache statements(conn);
  return restore_block_meta(statements, saved);
}

WikiResult<void> refresh_fts_tags(Connection& conn, std::string_view page_id) {
  auto stmt = conn.prepare(kRefreshTagsSql);
  if (!stmt) return records::fail(stmt.error());
  return run_bound(*stmt, page_id);
}

WikiResult<int64_t> PageWriter::max_fts_rowid() {
  auto stmt = statements_.get(kMaxFtsRowidSql);
  if (!stmt) return records::fail(stmt.error());
  auto has_row = (*stmt)->step();
  if (!has_row) return records::fail(has_row.error());
  // The lowest value serves as the floor for an empty table, so that the "rowid > ?" test of the
  // tag refresh lets the new rows through.
  if (!*has_row) return std::numeric_limits<int64_t>::min();
  return (*stmt)->column_int64(0);
}

WikiResult<void> PageWriter::insert_block(const PageRows& page, const ParsedBlock& block, const std::string* parent_id,
                                          PageWriteCounts& counts) {
  // Widened to the integer type used for binding; a block without a level stays without one and
  // does not become level 0.
  std::optional<int64_t> heading_level;
  if (block.heading_level) heading_level = *block.heading_level;
  // The block row goes first, since the properties and references below carry its id. The last two
  // values are created_at and updated_at: both get the page's index time, so rewriting a page also
  // renews the creation time of its blocks.
  if (auto r = run_cached(statements_, kInsertBlockSql, block.id, page.id,
                          parent_id ? std::optional<std::string>(*parent_id) : std::nullopt,
                          static_cast<int64_t>(block.position), static_cast<int64_t>(block.depth),
                          records::to_text(block.kind), heading_level, block.code_lang, block.media_path,
                          block.content, static_cast<int64_t>(block.src_line), page.indexed_at, page.indexed_at);
      !r) {
    return r;
  }
  // Counted only once the insert has succeeded; properties are not counted at all.
  ++counts.blocks;
  for (const auto& [key, value] : block.properties) {
    if (auto r = run_cached(statements_, kUpsertPropertySql, block.id, key, value); !r) return r;
  }
  for (const records::Ref& ref : block.refs) {
    if (auto r = run_cached(statements_, kInsertRefSql, block.id, ref.target, records::to_text(ref.kind),
                            ref.raw_text, static_cast<int64_t>(ref.src_offset), int64_t{0});
        !r) {
      return r;
    }
    ++counts.refs;
  }
  return {};
}

WikiResult<PageWriteCounts> PageWriter::write(const PageRows& page) {
  // Must come before the deletes, which remove the rows it reads.
  auto saved = snapshot_block_meta(statements_, page.id);
  if (!saved) return records::fail(saved.error());
  if (auto r = run_cached(statements_, kDeleteBlocksSql, page.id); !r) return records::fail(r.error());
  if (auto r = run_cached(statements_, kDeletePageSql, page.id); !r) return records::fail(r.error());
  // Read after the deletes on purpose. If the page held the last rows, 40 to 42, the highest left
  // is 39 and new rows may start again at 40; a floor of 42 taken earlier would leave them without
  // tags.
  auto fts_before = max_fts_rowid();
  if (!fts_before) return records::fail(fts_before.error());

  // The page row precedes its blocks, which refer to it by page_id. The nullptr fills parse_error,
  // so a page written here has no parse error stored.
  if (auto r = run_cached(statements_, kInsertPageSql, page.id, page.title, page.kind, page.frontmatter, page.mtime_ns,
                          static_cast<int64_t>(page.size_bytes), page.content_hash,
                          int64_t{page.has_unanchored_blocks ? 1 : 0}, nullptr, page.indexed_at);
      !r) {
    return records::fail(r.error());
  }
  PageWriteCounts counts;
  bool has_tags = false;
  for (const ParsedBlock& block : page.blocks) {
    const std::string* parent_id = nullptr;
    // The parent is an index into page.blocks. An index past the end, such as 3 in a page of three
    // blocks, stores the block without a parent instead of reading outside the vector.
    if (block.parent && *block.parent < page.blocks.size()) parent_id = &page.blocks[*block.parent].id;
    if (auto r = insert_block(page, block, parent_id, counts); !r) return records::fail(r.error());
    for (const records::Ref& ref : block.refs) has_tags = has_tags || ref.kind == records::RefKind::Tag;
  }
  // Waits until the loop is done, because a saved row is restored only if its block is found in
  // the table.
  if (auto r = restore_block_meta(statements_, *saved); !r) return records::fail(r.error());
  // A page without tag references skips the update, as its new full-text rows already hold the
  // empty tags they should have.
  if (has_tags) {
    if (auto r = run_cached(statements_, kRefreshNewTagsSql, *fts_before, page.id); !r) return records::fail(r.error());
  }
  return counts;
}

WikiResult<void> PageWriter::remove(std::string_view page_id) {
  // Unlike write, this takes no snapshot, so the metadata of the page's blocks is not kept.
  return run_cached(statements_, kDeletePageSql, page_id);
}

}  // namespace core::index
