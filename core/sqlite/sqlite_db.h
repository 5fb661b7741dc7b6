#pragma once
// A thin RAII layer over the SQLite C API. Every failure becomes a
// WikiError of kind Sql carrying SQLite's message. Handles are owned by
// exactly one object; copies are deleted.
//
// Row access by column name (text/integer/real readers below) enforces the
// storage-class rules the record readers rely on: a missing column, a NULL
// where a value is needed, a value of another storage class, or text that is
// not valid UTF-8 is an Sql error. A statement reads its column names once
// (again only after SQLite has prepared it anew), so a lookup by name costs a
// few short comparisons, not a call into SQLite per column.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/utf8.h"
#include "core/base/wiki_error.h"

namespace core::sqlite {

using base::WikiError;
using base::WikiResult;

class Statement;

// The checkpoint modes of the write-ahead log (SQLite's names).
enum class Checkpoint {
  Passive,   // copies what it can without waiting for readers or writers
  Full,      // waits for the writer, then copies every frame
  Restart,   // as Full, then waits until the next writer starts the log again
  Truncate,  // as Restart, and cuts the log file down to nothing
};

class Connection {
 public:
  // Opens (creating when asked) the database file. Fails with Sql.
  [[nodiscard]] static WikiResult<std::unique_ptr<Connection>> open(const std::string& path, bool create = true);
  // Opens an existing database file for reading only. Fails with Sql.
  [[nodiscard]] static WikiResult<std::unique_ptr<Connection>> open_read_only(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements without results.
  [[nodiscard]] WikiResult<void> execute(std::string_view sql);
  [[nodiscard]] WikiResult<Statement> prepare(std::string_view sql);
  int64_t last_insert_rowid() const;
  int64_t changes() const;
  void set_busy_timeout_ms(int ms);
  // Hands every wait for a lock to `handler` (its argument: how many times
  // it was called for this wait before), which returns true to try again and
  // false to fail with SQLITE_BUSY. Replaces the busy time-out, and
  // set_busy_timeout_ms replaces the handler.
  void set_busy_handler(std::function<bool(int)> handler);
  // Sets the most parameters one statement may have and returns the limit it
  // replaces.
  int set_parameter_limit(int limit);
  // Leaves the write-ahead log and shared-memory files beside the database
  // when the connection closes, as a connection of another process still
  // open would. Fails with Sql.
  [[nodiscard]] WikiResult<void> keep_log_files_on_close();
  // True between a BEGIN and its COMMIT or ROLLBACK (SQLite may also end a
  // transaction by itself after some failures: a full disk, an I/O error).
  bool in_transaction() const;
  // Checkpoints the write-ahead log of the main database in `mode`. Fails
  // with Sql, SQLITE_BUSY among others when a mode that waits meets a lock
  // past the busy time-out.
  [[nodiscard]] WikiResult<void> checkpoint(Checkpoint mode);
  sqlite3* raw() const { return db_; }
  // The current error message of the connection.
  std::string error_message() const;
  // The write transactions this connection has committed (autocommit writes
  // included). Counted by a commit hook that the open installs.
  uint64_t committed_writes() const { return committed_writes_; }
  // Whether the database file was opened for reading only: SQLite falls back
  // to that when the file cannot be opened for writing (a read-only file
  // system, no write permission).
  bool read_only() const { return sqlite3_db_readonly(db_, "main") == 1; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  static WikiResult<std::unique_ptr<Connection>> open_with_flags(const std::string& path, int flags);
  sqlite3* db_;
  uint64_t committed_writes_ = 0;
  std::function<bool(int)> busy_handler_;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binding, 1-based positions. Fail with Sql (e.g. index out of range).
  [[nodiscard]] WikiResult<void> bind(int pos, std::nullptr_t);
  [[nodiscard]] WikiResult<void> bind(int pos, int64_t value);
  [[nodiscard]] WikiResult<void> bind(int pos, int value) { return bind(pos, static_cast<int64_t>(value)); }
  [[nodiscard]] WikiResult<void> bind(int pos, double value);
  [[nodiscard]] WikiResult<void> bind(int pos, std::string_view text);
  [[nodiscard]] WikiResult<void> bind(int pos, const char* text) { return bind(pos, std::string_view(text)); }
  [[nodiscard]] WikiResult<void> bind(int pos, const std::string& text) { return bind(pos, std::string_view(text)); }
  [[nodiscard]] WikiResult<void> bind(int pos, bool value) { return bind(pos, static_cast<int64_t>(value ? 1 : 0)); }
  template <typename T>
  [[nodiscard]] WikiResult<void> bind(int pos, const std::optional<T>& value) {
    if (!value) return bind(pos, nullptr);
    return bind(pos, *value);
  }
  // Named parameter (":name"); fails with Sql when the statement has no such parameter.
  template <typename T>
  [[nodiscard]] WikiResult<void> bind(const char* name, const T& value) {
    int pos = sqlite3_bind_parameter_index(stmt_, name);
    if (pos == 0) return base::fail(WikiError::sql(std::string("Invalid parameter name: ") + name));
    return bind(pos, value);
  }

  // Steps once: true when a row is available, false when done. Fails with Sql.
  [[nodiscard]] WikiResult<bool> step();
  // Steps to completion, ignoring rows.
  [[nodiscard]] WikiResult<void> run();
  // Resets for re-execution and clears the bindings.
  void reset();

  // Column lookup by name among the result columns; none when absent.
  std::optional<int> column_index(std::string_view name) const;
  int column_count() const;
  int column_type(int col) const { return sqlite3_column_type(stmt_, col); }

  // Typed reads of the current row by column name, with the storage-class rules above.
  [[nodiscard]] WikiResult<std::string> text(std::string_view name) const;
  [[nodiscard]] WikiResult<std::optional<std::string>> optional_text(std::string_view name) const;
  // The same texts in place, without a copy: valid until the statement steps,
  // is reset or finalized, or the column is read as another type.
  [[nodiscard]] WikiResult<std::string_view> text_view(std::string_view name) const;
  [[nodiscard]] WikiResult<std::optional<std::string_view>> optional_text_view(std::string_view name) const;
  [[nodiscard]] WikiResult<int64_t> integer(std::string_view name) const;
  [[nodiscard]] WikiResult<std::optional<int64_t>> optional_integer(std::string_view name) const;
  // A REAL column; an INTEGER is accepted and converted.
  [[nodiscard]] WikiResult<double> real(std::string_view name) const;
  [[nodiscard]] WikiResult<std::optional<double>> optional_real(std::string_view name) const;
  // Boolean stored as INTEGER: any value other than 0 is true.
  [[nodiscard]] WikiResult<bool> boolean(std::string_view name) const;

  // Positional raw reads (no checks) for hot paths.
  int64_t column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  double column_double(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string column_text(int col) const;
  std::string_view column_text_view(int col) const;
  bool column_is_null(int col) const { return column_type(col) == SQLITE_NULL; }

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  [[nodiscard]] WikiResult<int> require_column(std::string_view name) const;
  [[nodiscard]] WikiResult<void> check_bind(int rc);
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  // The result column names, read at the first lookup by name, and SQLite's
  // count of re-preparations of the statement at that time (a re-preparation
  // may change the columns of "SELECT *").
  mutable std::vector<std::optional<std::string>> column_names_;
  mutable int names_prepared_ = -1;
};

// True for a failure of the database itself rather than of what one
// statement wrote: the disk is full, an I/O error, the file is read-only,
// damaged or no database, it stayed locked past the busy time-out, it cannot
// be opened, or memory ran out. Work that meets one cannot go on page by
// page: every further write would fail the same way.
bool is_database_failure(const WikiError& error);

// True for a failure that waiting can end: the database is locked by
// another connection (SQLITE_BUSY or SQLITE_LOCKED).
bool is_busy_failure(const WikiError& error);

// A write transaction started with BEGIN IMMEDIATE (so that a second writer
// waits out the busy time-out instead of failing on a read-to-write upgrade).
// Rolls back on destruction unless committed.
class Transaction {
 public:
  [[nodiscard]] static WikiResult<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  [[nodiscard]] WikiResult<void> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace core::sqlite
