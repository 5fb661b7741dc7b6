#pragma once
// StatementCache: the prepared statements of one read operation on one
// borrowed connection. A statement that the operation runs once per row or
// per candidate is prepared at its first use and reused after that; the
// cache lives no longer than the operation, so nothing is kept between calls.
//
// get() hands out a CachedStatement that resets the statement (and clears
// its bindings) when it goes away, so no statement stays active between two
// uses. Asking for a statement whose earlier handle is still alive (a nested
// use of the same text) gives a separately prepared statement instead.
//
// Precondition: the connection outlives the cache, the cache outlives every
// handle it gave out. Not thread-safe (one connection, one thread).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite/sqlite_db.h"

namespace core::sqlite {

class CachedStatement {
 public:
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() const { return *stmt_; }
  Statement* operator->() const { return stmt_; }

 private:
  friend class StatementCache;
  CachedStatement(Statement* shared, bool* in_use) : stmt_(shared), in_use_(in_use) {}
  explicit CachedStatement(Statement owned);

  Statement* stmt_ = nullptr;
  bool* in_use_ = nullptr;            // the cache entry's flag, for a shared statement
  std::unique_ptr<Statement> owned_;  // a nested use's own statement
};

class StatementCache {
 public:
  explicit StatementCache(Connection& conn) : conn_(conn) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  Connection& connection() const { return conn_; }

  // The statement for `sql`, ready to bind: prepared on first use (Sql when
  // that fails; nothing is cached then), reset and unbound afterwards.
  [[nodiscard]] WikiResult<CachedStatement> get(std::string_view sql);

 private:
  struct Entry {
    std::string sql;
    std::unique_ptr<Statement> stmt;
    std::unique_ptr<bool> in_use;  // stable address for the handle
  };
  Connection& conn_;
  std::vector<Entry> entries_;  // few statements per operation: a linear scan is enough
};

// Runs a cached "SELECT COUNT(*) ... WHERE ... = ?" statement with `arg` bound
// as text and reads the column "COUNT(*)" of its row. Fails with Sql.
[[nodiscard]] WikiResult<int64_t> cached_count(StatementCache& statements, std::string_view sql, std::string_view arg);

}  // namespace core::sqlite
