#pragma once
// The writes of page indexing: replacing pages' rows (page, blocks,
// properties, references), keeping the provenance rows of the blocks whose ids
// survive, and removing pages.
//
// Pages are staged in memory and written set-based (PageBatch::flush): a few
// multi-row statements per table for the whole batch instead of one statement
// per row. That keeps indexing linear: the full-text table writes out its
// pending data at the start of every statement inside a transaction, so
// per-row statements leave one full-text segment per block, and the schema's
// delete and update triggers on `blocks` read the whole full-text table for
// every row they touch (block_deletion.h). The rows written are those that
// replacing and removing the pages one after another in staging order, one
// statement per row, gives, except for the resolved flags of the
// references: they are written as 1, a guess, and the caller decides them
// (resolve_refs, resolve_refs_for_page), writing only the flags that differ.
// Most references of a wiki resolve, so the guess leaves few to write
// (measured on a rebuild of 10,000 pages: 16,000 flags written at the end
// instead of 240,000).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/index/page_file.h"
#include "core/sqlite/sqlite_db.h"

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
[[nodiscard]] base::WikiResult<std::optional<std::string>> stored_content_hash(sqlite::Connection& conn,
                                                                               std::string_view page_id);

// The numbers of rows written for one page.
struct PageWriteCounts {
  uint64_t blocks = 0;
  uint64_t refs = 0;
};

// SQLite's own message for a block id that another block holds.
inline constexpr std::string_view kBlockIdTakenMessage = "UNIQUE constraint failed: blocks.id";

// Block id to the page whose block holds it in the index.
using BlockHolders = std::unordered_map<std::string, std::string>;

// The holders of those of `ids` that some block of the index holds. Fails
// with Sql.
[[nodiscard]] base::WikiResult<BlockHolders> find_block_holders(sqlite::Connection& conn,
                                                                const std::vector<std::string>& ids);

// Why the index would refuse the block ids of `page`, in the words a sync
// gives for such a page: "anchor {id} is written twice in the page", or
// "anchor {id} already belongs to {page}" for an id that `holders` gives to
// another page. None when every id can be taken. Ids are taken in page order;
// the first refused one is named.
std::optional<std::string> block_id_refusal(const PageRows& page, const BlockHolders& holders);

// The block ids written by the earlier batches of one bulk load (a rebuild's
// one transaction), as a filter: it may answer yes for an id never added
// (about once in 100 at 10 bits per id) but never no for one added. With it,
// a batch looks up in the index only the ids that may be held, instead of
// reading the id index for every id of every batch, which at 100,000 pages
// costs a read of the whole index per batch. Its size is fixed when it is
// made; past the number of ids it was made for, it answers yes more often.
class WrittenBlockIds {
 public:
  // A filter for about `expected_ids` ids.
  explicit WrittenBlockIds(size_t expected_ids);
  void add(std::string_view id);
  bool may_hold(std::string_view id) const;

 private:
  std::vector<uint64_t> bits_;
  uint64_t mask_ = 0;  // bit count - 1 (a power of two)
};

// A batch of page rewrites and removals. Staging touches no database;
// flush writes the batch on the caller's connection inside the caller's
// write transaction. Not thread-safe.
class PageBatch {
 public:
  PageBatch() = default;
  PageBatch(PageBatch&&) = default;
  PageBatch& operator=(PageBatch&&) = default;
  PageBatch(const PageBatch&) = delete;
  PageBatch& operator=(const PageBatch&) = delete;

  // Stages the replacement of the page's rows by `page`: its old blocks and
  // page row go; the page row, its blocks in order with their properties (a
  // key repeated in one block keeps its last value) and references (resolved
  // 1, to be decided by the caller) come, with their full-text rows (title and tags included); the
  // provenance rows of its old blocks whose ids it has again stay. Returns
  // the numbers of rows it will write. Precondition: not is_staged(page.id).
  PageWriteCounts stage_replace(PageRows page);
  // Stages the removal of the page row and everything attached to it (a page
  // without a row is no error). Precondition: not is_staged(page_id).
  void stage_remove(std::string page_id);
  bool is_staged(std::string_view page_id) const { return staged_ids_.contains(std::string(page_id)); }
  // Pages staged since the last flush.
  size_t staged_pages() const { return staged_.size(); }
  // True when no staged page id has a page row or a block row in the index
  // (a rebuild's batch of pages that are all new). Fails with Sql.
  [[nodiscard]] base::WikiResult<bool> stages_new_pages_only(sqlite::Connection& conn) const;
  // Drops everything staged.
  void clear() {
    staged_.clear();
    staged_ids_.clear();
  }

  // Moves every staged page into a batch of its own, in staging order, and
  // empties this one: for writing a batch that failed as a whole again page
  // by page, so that only the page at fault fails.
  std::vector<PageBatch> split_per_page();

  // Writes everything staged, in staging order, and empties the batch (when
  // it fails as a whole, the pages stay staged). The result holds, per staged page in order, none when it
  // was written, or the error that left it out with its rows as they were:
  // Sql kBlockIdTakenMessage when one of its block ids is held, at its turn,
  // by a block of another page (one neither replaced nor removed before it in
  // the batch, or staged before it) or twice by itself (an anchor written at
  // two places), its `detail` saying so ("anchor b-x already belongs to
  // pages/a.md", "anchor b-x is written twice in the page"); Sql when its provenance rows cannot be read. Fails as a
  // whole with Sql when a statement fails or no transaction is open; the caller then rolls its transaction back (a
  // failing insert may have ended the transaction already). Must run inside a write transaction with no statement of
  // the connection active. With the connection's foreign keys off, only a batch of new pages
  // (stages_new_pages_only) may be flushed: its rows satisfy every foreign key by construction, but nothing would
  // cascade from the removal of existing rows.
  [[nodiscard]] base::WikiResult<std::vector<std::optional<base::WikiError>>> flush(sqlite::Connection& conn);
  // The same for a batch of new pages of a bulk load into tables that were
  // empty when it began, every batch of which is flushed with `written`: a
  // block id that `written` does not hold has no holder in the index (the
  // insert's own check stays, should another writer have come in between).
  // The ids written are added to `written`.
  [[nodiscard]] base::WikiResult<std::vector<std::optional<base::WikiError>>> flush(sqlite::Connection& conn,
                                                                                    WrittenBlockIds& written);

 private:
  struct Staged {
    bool remove = false;
    std::string page_id;
    PageRows rows;  // replacement only
  };
  [[nodiscard]] base::WikiResult<std::vector<std::optional<base::WikiError>>> write_staged(
      sqlite::Connection& conn, WrittenBlockIds* written) const;

  std::vector<Staged> staged_;
  std::unordered_set<std::string> staged_ids_;
};

}  // namespace core::index
