#include "core/sqlite/index_pool.h"

#include <algorithm>
#include <thread>

namespace core::sqlite {
namespace {

using Clock = std::chrono::steady_clock;

// SQLite here treats a name that starts with "file:" as a URI; a relative
// path of that form is made explicit so it stays a plain file name.
std::string sqlite_file_name(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.rfind("file:", 0) == 0) return "./" + text;
  return text;
}

// Opens a connection without its settings batch.
WikiResult<std::unique_ptr<Connection>> open_bare(const std::filesystem::path& db_path) {
  auto conn = Connection::open(sqlite_file_name(db_path), /*create=*/true);
  if (conn) (*conn)->set_busy_timeout_ms(kBusyTimeoutMs);
  return conn;
}

// Calls `attempt` until it succeeds or the deadline passes, with growing
// pauses between tries, as long as it fails because the database is busy.
// Fails with Pool: the time-out text and the last error; any other failure
// (a file that is no database, a folder that cannot be written) is no
// reason to wait and fails at once with Pool carrying its text.
template <typename Attempt>
auto retry_until(Clock::time_point deadline, Attempt attempt) -> decltype(attempt()) {
  auto delay = std::chrono::milliseconds(25);
  while (true) {
    auto result = attempt();
    if (result) return result;
    if (!is_busy_failure(result.error())) return base::fail(WikiError::pool(result.error().text));
    auto now = Clock::now();
    if (now >= deadline) {
      return base::fail(WikiError::pool(std::string(kPoolTimeoutMessage) + ": " + result.error().text));
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(delay, deadline - now));
    delay = std::min(delay * 2, std::chrono::milliseconds(1000));
  }
}

}  // namespace

WikiResult<void> init_connection(Connection& conn) { return conn.execute(kInitConnectionSql); }

WikiResult<std::unique_ptr<Connection>> open_pooled_connection(const std::filesystem::path& db_path) {
  auto conn = open_bare(db_path);
  if (!conn) return conn;
  if (auto init = init_connection(**conn); !init) return base::fail(init.error());
  return conn;
}

// ---- PooledConnection ----

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = other.pool_;
    conn_ = std::move(other.conn_);
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
  if (pool_ && conn_) pool_->give_back({std::move(conn_)});
  conn_.reset();
}

// ---- IndexPool ----

WikiResult<std::unique_ptr<IndexPool>> IndexPool::open(const std::filesystem::path& db_path, PoolOptions options) {
  std::unique_ptr<IndexPool> pool(new IndexPool(db_path, options));
  if (options.size == 0) return pool;
  const auto deadline = Clock::now() + options.build_timeout;
  auto conn = retry_until(deadline, [&] { return open_pooled_connection(db_path); });
  if (!conn) return base::fail(conn.error());
  pool->read_only_ = (*conn)->read_only();
  pool->idle_.push_back({std::move(*conn)});
  pool->unopened_ = options.size - 1;
  return pool;
}

WikiResult<PooledConnection> IndexPool::checkout() {
  const auto deadline = Clock::now() + options_.checkout_timeout;
  {
    std::unique_lock lock(mu_);
    if (!available_.wait_until(lock, deadline, [&] { return !idle_.empty() || unopened_ > 0; })) {
      return base::fail(WikiError::pool(std::string(kPoolTimeoutMessage)));
    }
    if (!idle_.empty()) {
      Idle idle = std::move(idle_.back());
      idle_.pop_back();
      return PooledConnection(this, std::move(idle.conn));
    }
    --unopened_;
  }
  auto conn = retry_until(deadline, [&] { return open_pooled_connection(db_path_); });
  if (!conn) {
    give_back_room();
    return base::fail(conn.error());
  }
  return PooledConnection(this, std::move(*conn));
}

void IndexPool::give_back(Idle idle) {
  {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(idle));
  }
  available_.notify_one();
}

void IndexPool::give_back_room() {
  {
    std::lock_guard lock(mu_);
    ++unopened_;
  }
  available_.notify_one();
}

size_t IndexPool::idle_count() const {
  std::lock_guard lock(mu_);
  return idle_.size() + unopened_;
}

uint64_t IndexPool::committed_writes() const {
  std::lock_guard lock(mu_);
  uint64_t total = 0;
  for (const Idle& idle : idle_) total += idle.conn->committed_writes();
  return total;
}

}  // namespace core::sqlite
