#pragma once
// IndexPool: a fixed pool of SQLite connections on the index database. The
// build opens one connection with its settings (init_connection), so that a
// file that is no usable database fails it; the others are opened, with their
// settings, when a check-out first needs them: most commands use one or two
// connections, and each open costs the file opens and locks of the database
// and its log and the settings batch loads the schema (measured: about a
// third of a read command's own start-up work with all eight opened at the
// build). A check-out waits for a free connection and the PooledConnection
// guard returns it. No background threads: one command runs per process, so
// idle and lifetime limits never matter.
//
// Thread-safe: check-outs may come from any thread; a checked-out connection
// serves one thread at a time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite/sqlite_db.h"

namespace core::sqlite {

// The settings every connection gets, run as one batch. Do not change without
// thought: foreign keys carry the schema's cascades.
inline constexpr std::string_view kInitConnectionSql =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA temp_store = MEMORY;\n"
    "PRAGMA cache_size = -32000;";
// How long a statement waits on a locked database before it fails.
inline constexpr int kBusyTimeoutMs = 5000;
// The pool's error text when no connection could be had in time.
inline constexpr std::string_view kPoolTimeoutMessage = "timed out waiting for connection";

struct PoolOptions {
  size_t size = 8;
  // How long the build keeps trying to open all connections.
  std::chrono::milliseconds build_timeout{30000};
  // How long a check-out waits for a free connection.
  std::chrono::milliseconds checkout_timeout{30000};
};

// Runs kInitConnectionSql on a newly opened connection. Fails with Sql.
[[nodiscard]] WikiResult<void> init_connection(Connection& conn);

// Opens one connection as the pool does: read-write, created when missing,
// 5 s busy time-out, init_connection. The path is always taken as a file
// name, never as a "file:" URI. Fails with Sql.
[[nodiscard]] WikiResult<std::unique_ptr<Connection>> open_pooled_connection(const std::filesystem::path& db_path);

class IndexPool;

// A checked-out connection; gives it back to its pool when destroyed.
// Precondition: the pool outlives the guard.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&& other) noexcept = default;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }
  Connection& get() const { return *conn_; }

 private:
  friend class IndexPool;
  PooledConnection(IndexPool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
  void give_back();

  IndexPool* pool_ = nullptr;
  std::unique_ptr<Connection> conn_;
};

class IndexPool {
 public:
  // Builds the pool: opens and sets up the first connection to db_path,
  // retrying while it meets a locked database until options.build_timeout
  // has passed; the other options.size - 1 are opened at their first
  // check-out. Fails with Pool carrying kPoolTimeoutMessage, ": " and the
  // last connection error, or at once with Pool carrying the error of a
  // connection that fails for another reason (a file that is no database).
  [[nodiscard]] static WikiResult<std::unique_ptr<IndexPool>> open(const std::filesystem::path& db_path,
                                                                   PoolOptions options = {});
  // Precondition: every checked-out connection has been given back.
  ~IndexPool() = default;
  IndexPool(const IndexPool&) = delete;
  IndexPool& operator=(const IndexPool&) = delete;

  // Takes a free connection, waiting up to options.checkout_timeout; when
  // none is open but the pool has room, a new one is opened and set up,
  // retried until the same deadline while the database is locked. Fails with
  // Pool carrying kPoolTimeoutMessage (then ": " and the open or set-up error
  // when that was the cause), or at once with Pool carrying an open or set-up
  // error of another kind; the pool keeps the room for a later try.
  [[nodiscard]] WikiResult<PooledConnection> checkout();

  const std::filesystem::path& db_path() const { return db_path_; }
  // Whether the build's connection could only read the database file (see
  // Connection::read_only); every connection of the pool is then read-only.
  bool read_only() const { return read_only_; }
  size_t size() const { return options_.size; }
  // Connections not checked out right now (those not yet opened included).
  size_t idle_count() const;
  // The write transactions committed by the connections not checked out
  // right now (all of them once every check-out has ended).
  uint64_t committed_writes() const;

 private:
  friend class PooledConnection;
  struct Idle {
    std::unique_ptr<Connection> conn;  // opened and set up
  };
  IndexPool(std::filesystem::path db_path, PoolOptions options) : db_path_(std::move(db_path)), options_(options) {}
  void give_back(Idle idle);
  // Gives back the room of a connection that could not be opened.
  void give_back_room();

  const std::filesystem::path db_path_;
  const PoolOptions options_;
  mutable std::mutex mu_;
  std::condition_variable available_;
  std::vector<Idle> idle_;
  size_t unopened_ = 0;  // room for connections not opened yet
  bool read_only_ = false;
};

}  // namespace core::sqlite
