#include "core/index/page_rows.h"

#include <limits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/index/analyze_refs.h"
#include "core/index/block_deletion.h"
#include "core/index/block_triggers.h"
#include "core/index/json_lists.h"
#include "core/records/enums.h"
#include "core/sqlite/row_source.h"

namespace core::index {
namespace {

constexpr std::string_view kStoredHashSql = "SELECT content_hash FROM pages WHERE id = ?";
// The blocks that hold one of the ids to be written, before anything of the
// batch is written.
constexpr std::string_view kHoldersSql = "SELECT id, page_id FROM blocks WHERE id IN (SELECT c0 FROM lumarq_rows(?1))";
// The provenance rows of the blocks of the pages to be replaced.
constexpr std::string_view kSavedMetaSql =
    "SELECT b.page_id AS holder_page, bm.* FROM block_meta bm JOIN blocks b ON b.id = bm.block_id"
    " WHERE b.page_id IN (SELECT c0 FROM lumarq_rows(?1))";

// Whether some of the pages has rows in the index.
constexpr std::string_view kAnyPageHasRowsSql =
    "SELECT EXISTS (SELECT 1 FROM pages WHERE id IN (SELECT c0 FROM lumarq_rows(?1)))"
    " OR EXISTS (SELECT 1 FROM blocks WHERE page_id IN (SELECT c0 FROM lumarq_rows(?1)))";

// The inserts take their rows from the batch in memory (sqlite/row_source.h),
// one statement per table, in the order the rows are given. A failing insert
// ends the whole transaction at once (OR ROLLBACK), which the caller would
// roll back anyway: so the statement needs no journal of its own to undo
// itself, which, with foreign keys off, spares it writing out every page it
// changes (measured on a rebuild of 10,000 pages: about 1 s).
constexpr std::string_view kInsertPagesSql =
    "INSERT OR ROLLBACK INTO pages (id, title, kind, frontmatter, mtime_ns, size_bytes, content_hash, "
    "has_unanchored_blocks, "
    "parse_error, indexed_at) SELECT c0, c1, c2, c3, c4, c5, c6, c7, c8, c9 FROM lumarq_rows(?1)";
constexpr std::string_view kInsertRefsSql =
    "INSERT OR ROLLBACK INTO refs (src_block, target, kind, raw_text, src_offset, resolved)"
    " SELECT c0, c1, c2, c3, c4, c5 FROM lumarq_rows(?1)";
constexpr std::string_view kInsertBlocksSql =
    "INSERT OR ROLLBACK INTO blocks (id, page_id, parent_id, position, depth, kind, heading_level, code_lang, "
    "media_path, "
    "content, src_line, created_at, updated_at)"
    " SELECT c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12 FROM lumarq_rows(?1)";
constexpr std::string_view kInsertFtsSql =
    "INSERT INTO fts (block_id, page_id, content, page_title, tags) SELECT c0, c1, c2, c3, c4 FROM lumarq_rows(?1)";
// A key repeated in one block keeps its last value. ("WHERE true" keeps the
// parser from reading ON CONFLICT as a join's ON.)
constexpr std::string_view kInsertPropertiesSql =
    "INSERT OR ROLLBACK INTO properties (block_id, key, value) SELECT c0, c1, c2 FROM lumarq_rows(?1) WHERE true"
    " ON CONFLICT(block_id, key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kMaxFtsRowidSql = "SELECT rowid FROM fts ORDER BY rowid DESC LIMIT 1";
// The tag refresh of the schema's full-text rows, bounded to the rows made by
// the batch (rowid above the largest before it: the table numbers new rows
// upwards) whose block has tags: the others keep the "" that the insert
// trigger gave them.
constexpr std::string_view kFillTagsSql =
    "UPDATE fts SET tags = (SELECT IFNULL(GROUP_CONCAT(target, ' '), '') FROM refs"
    " WHERE src_block = fts.block_id AND kind = 'tag')"
    " WHERE rowid > ?1 AND EXISTS (SELECT 1 FROM refs WHERE src_block = fts.block_id AND kind = 'tag')";
constexpr std::string_view kRestoreMetaSql =
    "INSERT OR REPLACE INTO block_meta (block_id, source, source_doc, source_locator, model_id, confidence, "
    "verification, agent_session_id, reviewed_by, reviewed_at, created_at)"
    " SELECT c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 FROM lumarq_rows(?1)";

base::WikiResult<SavedBlockMeta> saved_meta_from_row(const sqlite::Statement& row) {
  SavedBlockMeta m;
  // The columns are read in table order; the first that fails fails the row.
  base::WikiResult<void> ok;
  auto take = [&](auto& field, auto value) {
    if (!ok) return;
    if (!value) {
      ok = base::fail(std::move(value.error()));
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
  if (!ok) return base::fail(std::move(ok.error()));
  return m;
}

// What the index holds, before the batch is written, that decides whether
// a staged page can be written.
struct BatchLookups {
  std::unordered_map<std::string, std::string> holders;                     // block id to the page that holds it
  std::unordered_map<std::string, std::vector<SavedBlockMeta>> saved_meta;  // by page
  std::unordered_map<std::string, base::WikiError> unreadable_meta;         // by page: the first row error
};

base::WikiResult<BatchLookups> look_up(sqlite::Connection& conn, const std::vector<std::string>& block_ids,
                                       const std::vector<std::string>& page_ids) {
  BatchLookups found;
  auto holders = find_block_holders(conn, block_ids);
  if (!holders) return base::fail(std::move(holders.error()));
  found.holders = std::move(*holders);
  const sqlite::ValueRows ids(page_ids);
  auto stmt = conn.prepare(kSavedMetaSql);
  if (!stmt) return base::fail(stmt.error());
  if (auto r = sqlite::bind_rows(*stmt, 1, ids); !r) return base::fail(r.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) break;
    std::string page = stmt->column_text(0);
    auto meta = saved_meta_from_row(*stmt);
    if (meta) {
      found.saved_meta[page].push_back(std::move(*meta));
    } else {
      found.unreadable_meta.emplace(std::move(page), std::move(meta.error()));
    }
  }
  return found;
}

// Why a block id cannot be taken: held by a block of `holder`, or written
// twice in the page itself (no holder).
std::string block_id_taken_reason(std::string_view id, std::string_view holder) {
  return holder.empty() ? fmt::format("anchor {} is written twice in the page", id)
                        : fmt::format("anchor {} already belongs to {}", id, holder);
}

// SQLite's refusal of a block id, with the page that holds it in `detail`.
base::WikiError block_id_taken(std::string_view id, std::string_view holder) {
  base::WikiError error = base::WikiError::sql(std::string(kBlockIdTakenMessage), SQLITE_CONSTRAINT_PRIMARYKEY);
  error.detail = block_id_taken_reason(id, holder);
  return error;
}

// Which staged pages can be written, deciding page by page in staging order
// as writing them one after another would.
struct Decision {
  std::vector<std::optional<base::WikiError>> outcomes;
  std::vector<std::string> doomed;  // pages whose old rows go: removed, or replaced without error
  std::vector<const PageRows*> written;
};

template <typename StagedList>
Decision decide(const StagedList& staged, const BatchLookups& found) {
  Decision d;
  std::unordered_set<std::string_view> doomed;
  std::unordered_map<std::string_view, std::string_view> claimed;  // block id to the staged page written with it
  for (const auto& s : staged) {
    if (s.remove) {
      d.outcomes.emplace_back();
      if (doomed.insert(s.page_id).second) d.doomed.push_back(s.page_id);
      continue;
    }
    std::optional<base::WikiError> error;
    if (auto it = found.unreadable_meta.find(s.page_id); it != found.unreadable_meta.end()) error = it->second;
    std::unordered_set<std::string_view> own;
    for (const parser::ParsedBlock& block : s.rows.blocks) {
      if (error) break;
      if (!own.insert(block.id).second) {
        error = block_id_taken(block.id, "");
      } else if (auto claim = claimed.find(block.id); claim != claimed.end()) {
        error = block_id_taken(block.id, claim->second);
      } else if (auto holder = found.holders.find(block.id);
                 holder != found.holders.end() && holder->second != s.page_id && !doomed.contains(holder->second)) {
        error = block_id_taken(block.id, holder->second);
      }
    }
    d.outcomes.push_back(error);
    if (error) continue;
    for (std::string_view id : own) claimed.emplace(id, s.page_id);
    if (doomed.insert(s.page_id).second) d.doomed.push_back(s.page_id);
    d.written.push_back(&s.rows);
  }
  return d;
}

// The block's tag targets joined by single blanks, "" without tags.
std::string tag_list(const parser::ParsedBlock& block) {
  std::string tags;
  bool first = true;
  for (const records::Ref& ref : block.refs) {
    if (ref.kind != records::RefKind::Tag) continue;
    if (!first) tags += ' ';
    tags += ref.target;
    first = false;
  }
  return tags;
}

struct BlockRow {
  const PageRows* page;
  const parser::ParsedBlock* block;
};
using RefRow = std::pair<const parser::ParsedBlock*, const records::Ref*>;

base::WikiResult<void> insert_blocks(sqlite::Connection& conn, const std::vector<BlockRow>& blocks) {
  return sqlite::insert_rows(conn, kInsertBlocksSql, blocks.size(), [&](size_t i, int col, sqlite::ColumnValue out) {
    const PageRows& page = *blocks[i].page;
    const parser::ParsedBlock& b = *blocks[i].block;
    std::optional<std::string_view> parent_id;
    if (b.parent && *b.parent < page.blocks.size()) parent_id = page.blocks[*b.parent].id;
    std::optional<int64_t> heading_level;
    if (b.heading_level) heading_level = *b.heading_level;
    sqlite::set_column_of(out, col, b.id, page.id, parent_id, static_cast<int64_t>(b.position),
                          static_cast<int64_t>(b.depth), records::to_text(b.kind), heading_level, b.code_lang,
                          b.media_path, b.content, static_cast<int64_t>(b.src_line), page.indexed_at, page.indexed_at);
  });
}

base::WikiResult<void> insert_refs(sqlite::Connection& conn, const std::vector<RefRow>& refs) {
  return sqlite::insert_rows(conn, kInsertRefsSql, refs.size(), [&](size_t i, int col, sqlite::ColumnValue out) {
    const auto& [block, ref] = refs[i];
    sqlite::set_column_of(out, col, block->id, ref->target, records::to_text(ref->kind), ref->raw_text,
                          static_cast<int64_t>(ref->src_offset), int64_t{1});  // decided by the caller
  });
}

base::WikiResult<void> insert_rows(sqlite::Connection& conn, const std::vector<const PageRows*>& pages,
                                   const BatchLookups& found) {
  auto inserted =
      sqlite::insert_rows(conn, kInsertPagesSql, pages.size(), [&](size_t i, int col, sqlite::ColumnValue out) {
        const PageRows& p = *pages[i];
        sqlite::set_column_of(out, col, p.id, p.title, p.kind, p.frontmatter, p.mtime_ns,
                              static_cast<int64_t>(p.size_bytes), p.content_hash,
                              int64_t{p.has_unanchored_blocks ? 1 : 0}, nullptr, p.indexed_at);
      });
  if (!inserted) return inserted;

  std::vector<BlockRow> blocks;
  std::vector<RefRow> refs;
  std::vector<std::pair<const parser::ParsedBlock*, const parser::Property*>> properties;
  std::vector<const SavedBlockMeta*> meta;
  for (const PageRows* page : pages) {
    std::unordered_set<std::string_view> ids;
    for (const parser::ParsedBlock& block : page->blocks) {
      blocks.push_back({page, &block});
      ids.insert(block.id);
      for (const records::Ref& ref : block.refs) refs.emplace_back(&block, &ref);
      for (const parser::Property& property : block.properties) properties.emplace_back(&block, &property);
    }
    // Provenance comes back for the blocks whose ids the page has again (no
    // other page can hold an id of its old blocks at this point).
    if (auto it = found.saved_meta.find(page->id); it != found.saved_meta.end()) {
      for (const SavedBlockMeta& m : it->second) {
        if (ids.contains(m.block_id)) meta.push_back(&m);
      }
    }
  }

  // With the insert trigger set aside, each block's full-text row is written
  // here as the trigger would write it and then refresh it: the block's
  // content, its page's new title and its tag targets joined by blanks, in
  // the order of its references (the order GROUP_CONCAT gives over refs).
  auto aside = set_triggers_aside(conn, {BlockTrigger::Insert});
  if (!aside) return base::fail(aside.error());
  if (*aside) {
    if (auto r = insert_blocks(conn, blocks); !r) return r;
    std::vector<std::string> tags;
    tags.reserve(blocks.size());
    for (const BlockRow& row : blocks) tags.push_back(tag_list(*row.block));
    auto r = sqlite::insert_rows(conn, kInsertFtsSql, blocks.size(), [&](size_t i, int col, sqlite::ColumnValue out) {
      const PageRows& page = *blocks[i].page;
      const parser::ParsedBlock& b = *blocks[i].block;
      sqlite::set_column_of(out, col, b.id, page.id, b.content, page.title, tags[i]);
    });
    if (!r) return r;
    if (auto restored = restore_triggers(conn, **aside); !restored) return restored;
    if (auto inserted = insert_refs(conn, refs); !inserted) return inserted;
  } else {
    // The trigger makes each full-text row with empty tags (the block's
    // references do not exist yet); the rows with tags get theirs after.
    int64_t max_rowid = std::numeric_limits<int64_t>::min();
    auto stmt = conn.prepare(kMaxFtsRowidSql);
    if (!stmt) return base::fail(stmt.error());
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (*row) max_rowid = stmt->column_int64(0);
    stmt = sqlite::Statement();
    // The trigger's tag lookup needs the statistics to take the right index.
    (void)refresh_ref_statistics(conn, StatsRefresh::IfMissing);
    if (auto r = insert_blocks(conn, blocks); !r) return r;
    if (auto r = insert_refs(conn, refs); !r) return r;
    (void)refresh_ref_statistics(conn, StatsRefresh::IfMissing);
    auto fill = conn.prepare(kFillTagsSql);
    if (!fill) return base::fail(fill.error());
    if (auto r = fill->bind(1, max_rowid); !r) return r;
    if (auto r = fill->run(); !r) return r;
  }
  auto upserted = sqlite::insert_rows(conn, kInsertPropertiesSql, properties.size(),
                                      [&](size_t i, int col, sqlite::ColumnValue out) {
                                        const auto& [block, property] = properties[i];
                                        sqlite::set_column_of(out, col, block->id, property->first, property->second);
                                      });
  if (!upserted) return upserted;
  return sqlite::insert_rows(conn, kRestoreMetaSql, meta.size(), [&](size_t i, int col, sqlite::ColumnValue out) {
    const SavedBlockMeta& m = *meta[i];
    sqlite::set_column_of(out, col, m.block_id, m.source, m.source_doc, m.source_locator, m.model_id, m.confidence,
                          m.verification, m.agent_session_id, m.reviewed_by, m.reviewed_at, m.created_at);
  });
}

}  // namespace

base::WikiResult<std::optional<std::string>> stored_content_hash(sqlite::Connection& conn, std::string_view page_id) {
  auto stmt = conn.prepare(kStoredHashSql);
  if (!stmt) return base::fail(stmt.error());
  if (auto r = stmt->bind(1, page_id); !r) return base::fail(r.error());
  auto has_row = stmt->step();
  if (!has_row) return base::fail(has_row.error());
  if (!*has_row) return std::optional<std::string>();
  auto hash = stmt->text("content_hash");
  if (!hash) return base::fail(hash.error());
  return std::optional<std::string>(std::move(*hash));
}

base::WikiResult<BlockHolders> find_block_holders(sqlite::Connection& conn, const std::vector<std::string>& ids) {
  BlockHolders holders;
  const sqlite::ValueRows rows(ids);  // outlives the statement
  auto stmt = conn.prepare(kHoldersSql);
  if (!stmt) return base::fail(stmt.error());
  if (auto r = sqlite::bind_rows(*stmt, 1, rows); !r) return base::fail(r.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) break;
    holders.emplace(stmt->column_text(0), stmt->column_text(1));
  }
  return holders;
}

std::optional<std::string> block_id_refusal(const PageRows& page, const BlockHolders& holders) {
  std::unordered_set<std::string_view> own;
  for (const parser::ParsedBlock& block : page.blocks) {
    if (!own.insert(block.id).second) return block_id_taken_reason(block.id, "");
    if (auto holder = holders.find(block.id); holder != holders.end() && holder->second != page.id) {
      return block_id_taken_reason(block.id, holder->second);
    }
  }
  return std::nullopt;
}

PageWriteCounts PageBatch::stage_replace(PageRows page) {
  PageWriteCounts counts;
  for (const parser::ParsedBlock& block : page.blocks) {
    ++counts.blocks;
    counts.refs += block.refs.size();
  }
  staged_ids_.insert(page.id);
  std::string id = page.id;
  staged_.push_back({false, std::move(id), std::move(page)});
  return counts;
}

base::WikiResult<bool> PageBatch::stages_new_pages_only(sqlite::Connection& conn) const {
  std::vector<std::string_view> ids;
  ids.reserve(staged_.size());
  for (const Staged& s : staged_) ids.push_back(s.page_id);
  const sqlite::ValueRows rows(ids);
  auto stmt = conn.prepare(kAnyPageHasRowsSql);
  if (!stmt) return base::fail(stmt.error());
  if (auto r = sqlite::bind_rows(*stmt, 1, rows); !r) return base::fail(r.error());
  auto row = stmt->step();
  if (!row) return base::fail(row.error());
  return *row && stmt->column_int64(0) == 0;
}

void PageBatch::stage_remove(std::string page_id) {
  staged_ids_.insert(page_id);
  staged_.push_back({true, std::move(page_id), {}});
}

std::vector<PageBatch> PageBatch::split_per_page() {
  std::vector<PageBatch> batches(staged_.size());
  for (size_t i = 0; i < staged_.size(); ++i) {
    batches[i].staged_ids_.insert(staged_[i].page_id);
    batches[i].staged_.push_back(std::move(staged_[i]));
  }
  clear();
  return batches;
}

WrittenBlockIds::WrittenBlockIds(size_t expected_ids) {
  uint64_t bits = 1 << 16;
  while (bits < expected_ids * 10) bits <<= 1;
  bits_.assign(bits / 64, 0);
  mask_ = bits - 1;
}

namespace {

// Four bit positions of an id, from two halves of one 64-bit hash.
template <typename Visit>
void bloom_positions(std::string_view id, uint64_t mask, Visit visit) {
  const uint64_t hash = std::hash<std::string_view>{}(id);
  const uint64_t a = hash;
  const uint64_t b = (hash >> 32) | (hash << 32) | 1;
  for (uint64_t i = 0; i < 4; ++i) visit((a + i * b) & mask);
}

}  // namespace

void WrittenBlockIds::add(std::string_view id) {
  bloom_positions(id, mask_, [&](uint64_t bit) { bits_[bit / 64] |= uint64_t{1} << (bit % 64); });
}

bool WrittenBlockIds::may_hold(std::string_view id) const {
  bool all = true;
  bloom_positions(id, mask_, [&](uint64_t bit) { all = all && (bits_[bit / 64] >> (bit % 64) & 1) != 0; });
  return all;
}

base::WikiResult<std::vector<std::optional<base::WikiError>>> PageBatch::flush(sqlite::Connection& conn) {
  auto outcomes = write_staged(conn, nullptr);
  if (outcomes) clear();
  return outcomes;
}

base::WikiResult<std::vector<std::optional<base::WikiError>>> PageBatch::flush(sqlite::Connection& conn,
                                                                               WrittenBlockIds& written) {
  auto outcomes = write_staged(conn, &written);
  if (outcomes) clear();
  return outcomes;
}

base::WikiResult<std::vector<std::optional<base::WikiError>>> PageBatch::write_staged(sqlite::Connection& conn,
                                                                                      WrittenBlockIds* written) const {
  const std::vector<Staged>& staged = staged_;
  if (staged.empty()) return {};
  // SQLite ends a transaction by itself after some failures (a full disk, an
  // I/O error); the writes must not then run one by one in autocommit mode.
  if (!conn.in_transaction()) {
    return base::fail(base::WikiError::sql("cannot commit - no transaction is active"));
  }

  std::vector<std::string> block_ids;
  std::vector<std::string> replaced;
  for (const Staged& s : staged) {
    if (s.remove) continue;
    replaced.push_back(s.page_id);
    for (const parser::ParsedBlock& block : s.rows.blocks) {
      if (!written || written->may_hold(block.id)) block_ids.push_back(block.id);
    }
  }
  auto found = look_up(conn, block_ids, replaced);
  if (!found) return base::fail(found.error());
  Decision decision = decide(staged, *found);

  if (!decision.doomed.empty()) {
    if (auto r = delete_pages(conn, json_array_of_texts(decision.doomed)); !r) return base::fail(r.error());
  }
  if (auto r = insert_rows(conn, decision.written, *found); !r) return base::fail(r.error());
  if (written) {
    for (const PageRows* page : decision.written) {
      for (const parser::ParsedBlock& block : page->blocks) written->add(block.id);
    }
  }
  return std::move(decision.outcomes);
}

}  // namespace core::index
