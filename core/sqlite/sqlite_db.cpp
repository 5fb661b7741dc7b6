/*
 * Turns SQLite result codes into WikiResult errors and ties native handles to object lifetimes. A
 * Connection prepares a Statement, which is bound, stepped to a row and then read by column. Reads
 * by name go through require_column and column_index, which caches the names, before the storage
 * class is checked. SQLite keeps its last error on the connection, so message and code are copied
 * out before further calls replace them. Transaction brackets execute calls and rolls back unless
 * commit took over.
 */
#include "core/sqlite/sqlite_db.h"

#include <cstring>

#include <fmt/format.h>

#include "core/sqlite/row_source.h"

namespace core::sqlite {
namespace {

// Must run straight after the failing call, as it reads the connection's latest error. The handle
// is null when SQLite could not even allocate it, so that case gets a fixed message.
WikiError sql_error(sqlite3* db) {
  if (db == nullptr) return WikiError::sql("out of memory", SQLITE_NOMEM);
  return WikiError::sql(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

// ---- Connection ----

WikiResult<std::unique_ptr<Connection>> Connection::open(const std::string& path, bool create) {
  return open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0));
}

WikiResult<std::unique_ptr<Connection>> Connection::open_read_only(const std::string& path) {
  return open_with_flags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

WikiResult<std::unique_ptr<Connection>> Connection::open_with_flags(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when the open fails. It holds the message, so the
    // error is copied first, and it must still be closed.
    WikiError err = sql_error(db);
    sqlite3_close(db);
    return base::fail(std::move(err));
  }
  sqlite3_extended_result_codes(db, 1);
  if (auto registered = register_row_source(db); !registered) {
    sqlite3_close(db);
    return base::fail(std::move(registered.error()));
  }
  // From here the Connection owns the handle and closes it; the failure paths above had to do so
  // themselves.
  std::unique_ptr<Connection> conn(new Connection(db));
  // The hook keeps a raw pointer to the counter. That holds because the Connection lives on the
  // heap and cannot be copied or moved: passing the unique_ptr on leaves the counter at its
  // address.
  sqlite3_commit_hook(
      db,
      [](void* count) {
        ++*static_cast<uint64_t*>(count);
        return 0;  // the commit goes ahead
      },
      &conn->committed_writes_);
  return conn;
}

// With the v2 close, a Statement that outlives its Connection keeps the native handle alive until
// it is finalized; the plain close would refuse with SQLITE_BUSY.
Connection::~Connection() { sqlite3_close_v2(db_); }

WikiResult<void> Connection::execute(std::string_view sql) {
  // sqlite3_exec wants a terminating NUL, which a string_view does not promise.
  std::string owned(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The message is allocated by SQLite and may be null. It is copied before sqlite3_free
    // releases it.
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    return base::fail(WikiError::sql(std::move(msg), sqlite3_extended_errcode(db_)));
  }
  return {};
}

WikiResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Compiles just the first statement of the text, since no tail pointer is passed; execute is the
  // call that runs several. Text without a statement gives SQLITE_OK and a null handle.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return base::fail(sql_error(db_));
  return Statement(stmt, db_);
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Connection::changes() const { return sqlite3_changes64(db_); }
void Connection::set_busy_timeout_ms(int ms) { sqlite3_busy_timeout(db_, ms); }

void Connection::set_busy_handler(std::function<bool(int)> handler) {
  // Stored before it is installed, so the callback finds a callable handler. The callback reaches
  // it through this, which is why the Connection must stay at one address.
  busy_handler_ = std::move(handler);
  sqlite3_busy_handler(
      db_, [](void* self, int calls) { return static_cast<Connection*>(self)->busy_handler_(calls) ? 1 : 0; }, this);
}

// A negative limit changes nothing and just returns the current one; a limit above SQLite's
// compiled-in maximum is cut down to it.
int Connection::set_parameter_limit(int limit) { return sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, limit); }

WikiResult<void> Connection::keep_log_files_on_close() {
  int keep = 1;
  const int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  if (rc != SQLITE_OK) return base::fail(WikiError::sql(sqlite3_errstr(rc), rc));
  return {};
}
std::string Connection::error_message() const { return sqlite3_errmsg(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

WikiResult<void> Connection::checkpoint(Checkpoint mode) {
  int native = SQLITE_CHECKPOINT_PASSIVE;
  switch (mode) {
    case Checkpoint::Passive:
      break;
    case Checkpoint::Full:
      native = SQLITE_CHECKPOINT_FULL;
      break;
    case Checkpoint::Restart:
      native = SQLITE_CHECKPOINT_RESTART;
      break;
    case Checkpoint::Truncate:
      native = SQLITE_CHECKPOINT_TRUNCATE;
      break;
  }
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, native, nullptr, nullptr) != SQLITE_OK) {
    return base::fail(sql_error(db_));
  }
  return {};
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_),
      db_(other.db_),
      column_names_(std::move(other.column_names_)),
      names_prepared_(other.names_prepared_) {
  // The null handle makes the other object's destructor a no-op, so the statement is finalized
  // once. The -1 matches no re-preparation count and marks its name cache as unread.
  other.stmt_ = nullptr;
  other.db_ = nullptr;
  other.names_prepared_ = -1;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the handle it is about to keep.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    db_ = other.db_;
    column_names_ = std::move(other.column_names_);
    names_prepared_ = other.names_prepared_;
    other.stmt_ = nullptr;
    other.db_ = nullptr;
    other.names_prepared_ = -1;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

WikiResult<void> Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  if (rc == SQLITE_RANGE) return base::fail(WikiError::sql("Invalid parameter index", rc));
  return base::fail(sql_error(db_));
}

WikiResult<void> Statement::bind(int pos, std::nullptr_t) { return check_bind(sqlite3_bind_null(stmt_, pos)); }
WikiResult<void> Statement::bind(int pos, int64_t value) { return check_bind(sqlite3_bind_int64(stmt_, pos, value)); }
WikiResult<void> Statement::bind(int pos, double value) { return check_bind(sqlite3_bind_double(stmt_, pos, value)); }
WikiResult<void> Statement::bind(int pos, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the text may go away before
  // step. A view with a null data pointer binds NULL, not an empty text.
  return check_bind(sqlite3_bind_text64(stmt_, pos, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

WikiResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is saved before the reset, which ends the failed run and lets the statement be
  // stepped again.
  WikiError err = sql_error(db_);
  sqlite3_reset(stmt_);
  return base::fail(std::move(err));
}

WikiResult<void> Statement::run() {
  while (true) {
    auto r = step();
    if (!r) return base::fail(r.error());
    if (!*r) return {};
  }
}

void Statement::reset() {
  // sqlite3_reset leaves the bindings in place; clearing them makes each parameter NULL until it
  // is bound again, so no value leaks into the next run.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::optional<int> Statement::column_index(std::string_view name) const {
  if (stmt_ == nullptr) return std::nullopt;
  // The final 0 reads the counter without setting it back to zero. As names_prepared_ starts at
  // -1, the first lookup loads the names even when the count is 0.
  const int prepared = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (prepared != names_prepared_) {
    const int n = sqlite3_column_count(stmt_);
    column_names_.assign(static_cast<size_t>(n), std::nullopt);
    for (int i = 0; i < n; ++i) {
      // A name SQLite cannot give (out of memory) matches nothing.
      if (const char* col = sqlite3_column_name(stmt_, i)) column_names_[static_cast<size_t>(i)] = col;
    }
    names_prepared_ = prepared;
  }
  // With duplicate names the leftmost column wins. The comparison is exact, including case.
  for (size_t i = 0; i < column_names_.size(); ++i) {
    if (column_names_[i] && *column_names_[i] == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

WikiResult<int> Statement::require_column(std::string_view name) const {
  auto idx = column_index(name);
  if (!idx) return base::fail(WikiError::sql(fmt::format("Invalid column name: {}", name)));
  return *idx;
}

std::string Statement::column_text(int col) const { return std::string(column_text_view(col)); }

std::string_view Statement::column_text_view(int col) const {
  // The text must be fetched before its length: this call may convert the value to UTF-8, and the
  // byte count then refers to the converted form. The pointer is null for a NULL value, which
  // gives an empty view.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

namespace {
WikiError type_error(int col, std::string_view name, int type) {
  return WikiError::sql(
      fmt::format("Invalid column type {} at index: {}, name: {}", storage_class_name(type), col, name));
}
}  // namespace

WikiResult<std::optional<std::string_view>> Statement::optional_text_view(std::string_view name) const {
  auto col = require_column(name);
  if (!col) return base::fail(col.error());
  // The type is asked for before the text is, because fetching text can convert the value and
  // leave its reported type undefined.
  int type = column_type(*col);
  if (type == SQLITE_NULL) return std::optional<std::string_view>();
  if (type != SQLITE_TEXT) return base::fail(type_error(*col, name, type));
  std::string_view value = column_text_view(*col);
  if (!base::is_valid_utf8(value)) {
    return base::fail(WikiError::sql(fmt::format("Invalid UTF-8 text at index: {}, name: {}", *col, name)));
  }
  return std::optional<std::string_view>(value);
}

WikiResult<std::string_view> Statement::text_view(std::string_view name) const {
  auto v = optional_text_view(name);
  if (!v) return base::fail(v.error());
  // The index can be dereferenced here: optional_text_view has already found the column and failed
  // otherwise.
  if (!*v) return base::fail(type_error(*column_index(name), name, SQLITE_NULL));
  return **v;
}

WikiResult<std::optional<std::string>> Statement::optional_text(std::string_view name) const {
  auto v = optional_text_view(name);
  if (!v) return base::fail(v.error());
  if (!*v) return std::optional<std::string>();
  return std::optional<std::string>(std::string(**v));
}

WikiResult<std::string> Statement::text(std::string_view name) const {
  auto v = text_view(name);
  if (!v) return base::fail(v.error());
  return std::string(*v);
}

WikiResult<std::optional<int64_t>> Statement::optional_integer(std::string_view name) const {
  auto col = require_column(name);
  if (!col) return base::fail(col.error());
  int type = column_type(*col);
  if (type == SQLITE_NULL) return std::optional<int64_t>();
  if (type != SQLITE_INTEGER) return base::fail(type_error(*col, name, type));
  return std::optional<int64_t>(column_int64(*col));
}

WikiResult<int64_t> Statement::integer(std::string_view name) const {
  auto v = optional_integer(name);
  if (!v) return base::fail(v.error());
  if (!*v) return base::fail(type_error(*column_index(name), name, SQLITE_NULL));
  return **v;
}

WikiResult<std::optional<double>> Statement::optional_real(std::string_view name) const {
  auto col = require_column(name);
  if (!col) return base::fail(col.error());
  int type = column_type(*col);
  if (type == SQLITE_NULL) return std::optional<double>();
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (type == SQLITE_INTEGER) return std::optional<double>(static_cast<double>(column_int64(*col)));
  if (type != SQLITE_FLOAT) return base::fail(type_error(*col, name, type));
  return std::optional<double>(column_double(*col));
}

WikiResult<double> Statement::real(std::string_view name) const {
  auto v = optional_real(name);
  if (!v) return base::fail(v.error());
  if (!*v) return base::fail(type_error(*column_index(name), name, SQLITE_NULL));
  return **v;
}

WikiResult<bool> Statement::boolean(std::string_view name) const {
  auto v = integer(name);
  if (!v) return base::fail(v.error());
  return *v != 0;
}

bool is_database_failure(const WikiError& error) {
  if (error.kind != WikiError::Kind::Sql) return false;
  // The low byte of an extended code is its primary code. SQLITE_IOERR_READ is 266, and 266 & 0xFF
  // is 10, SQLITE_IOERR, so the detailed variants match as well.
  switch (error.sqlite_code & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

bool is_busy_failure(const WikiError& error) {
  const int primary = error.sqlite_code & 0xFF;
  return error.kind == WikiError::Kind::Sql && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

// ---- Transaction ----

WikiResult<Transaction> Transaction::begin(Connection& conn) {
  auto r = conn.execute("BEGIN IMMEDIATE");
  if (!r) return base::fail(r.error());
  return Transaction(&conn);
}

Transaction::~Transaction() {
  // conn_ is null after a move or a commit, so at most one object rolls back.
  if (conn_) (void)conn_->execute("ROLLBACK");
}

WikiResult<void> Transaction::commit() {
  Connection* conn = conn_;
  // Cleared first so that the destructor does not roll back again whatever COMMIT returns. commit
  // may therefore be called just once, and not on a moved-from object.
  conn_ = nullptr;
  auto r = conn->execute("COMMIT");
  // A COMMIT that fails, for example with SQLITE_BUSY, can leave the transaction open. The
  // rollback frees the connection for the next BEGIN, while the caller still gets the error of the
  // COMMIT.
  if (!r) (void)conn->execute("ROLLBACK");
  return r;
}

}  // namespace core::sqlite
