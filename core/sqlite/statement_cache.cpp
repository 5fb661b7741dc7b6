/*
 * Prepares each SQL text at most once for shared use and lends the statement through a handle.
 * get() marks the entry busy, and the handle's destructor resets the statement and frees the entry
 * again. cached_count() goes through the whole cycle of get, bind, step and read.
 */
#include "core/sqlite/statement_cache.h"

#include <utility>

namespace core::sqlite {

CachedStatement::CachedStatement(Statement owned) : owned_(std::make_unique<Statement>(std::move(owned))) {
  stmt_ = owned_.get();
}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)),
      owned_(std::move(other.owned_)) {}

// A moved-from handle holds null and stops here, so the reset and the clearing of the flag happen
// once, in the handle that took over.
CachedStatement::~CachedStatement() {
  if (stmt_ == nullptr) return;
  stmt_->reset();
  if (in_use_ != nullptr) *in_use_ = false;
}

WikiResult<CachedStatement> StatementCache::get(std::string_view sql) {
  for (Entry& entry : entries_) {
    if (entry.sql != sql) continue;
    if (*entry.in_use) {
      // The earlier handle may still be stepping the shared statement, so a nested use gets its
      // own, which dies with its handle.
      auto fresh = conn_.prepare(sql);
      if (!fresh) return base::fail(fresh.error());
      return CachedStatement(std::move(*fresh));
    }
    *entry.in_use = true;
    return CachedStatement(entry.stmt.get(), entry.in_use.get());
  }
  auto prepared = conn_.prepare(sql);
  if (!prepared) return base::fail(prepared.error());
  // Statement and flag live on the heap, so the pointers in live handles stay valid when the
  // vector grows.
  Entry& entry = entries_.emplace_back(
      Entry{std::string(sql), std::make_unique<Statement>(std::move(*prepared)), std::make_unique<bool>(true)});
  return CachedStatement(entry.stmt.get(), entry.in_use.get());
}

WikiResult<int64_t> cached_count(StatementCache& statements, std::string_view sql, std::string_view arg) {
  auto stmt = statements.get(sql);
  if (!stmt) return base::fail(stmt.error());
  if (auto bound = (*stmt)->bind(1, arg); !bound) return base::fail(bound.error());
  auto has_row = (*stmt)->step();
  if (!has_row) return base::fail(has_row.error());
  if (!*has_row) return base::fail(WikiError::sql("Query returned no rows"));
  return (*stmt)->integer("COUNT(*)");
}

}  // namespace core::sqlite
