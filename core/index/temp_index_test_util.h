#pragma once
// Test helper: a wiki root in a fresh temporary folder with its index opened.
// The folder and everything in it go away with the object. Construction
// throws std::runtime_error when the index does not open.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/index/open_index.h"
#include "core/sqlite/index_pool.h"
#include "core/test_support/temp_dir.h"

namespace core::index::test_util {

class TempIndex {
 public:
  explicit TempIndex(const sqlite::PoolOptions& options = {}) {
    auto opened = open_index(tmp_.path() / "wiki", options);
    if (!opened) throw std::runtime_error(opened.error().message());
    wiki_ = std::move(*opened);
  }
  TempIndex(const TempIndex&) = delete;
  TempIndex& operator=(const TempIndex&) = delete;

  const WikiIndex& wiki() const { return *wiki_; }
  const std::filesystem::path& root() const { return wiki_->root(); }
  // Fixes the wiki's clock at `unix_seconds` from now on.
  void set_time(int64_t unix_seconds) {
    clock_.set(unix_seconds);
    wiki_->set_clock(clock_);
  }

  // Writes a file under the wiki root, creating its folders.
  void write(std::string_view rel, std::string_view text) const {
    tmp_.write(std::string("wiki/") + std::string(rel), text);
  }

 private:
  test_support::TempDir tmp_;
  base::FakeClock clock_{0};
  std::unique_ptr<WikiIndex> wiki_;
};

// An index whose pool has one connection, held by this object for its whole
// life: every query that checks a connection out waits briefly and fails
// with a Pool error.
class StarvedIndex : public TempIndex {
 public:
  StarvedIndex() : TempIndex(one_connection()) {
    auto conn = wiki().pool().checkout();
    if (!conn) throw std::runtime_error(conn.error().message());
    held_ = std::make_unique<sqlite::PooledConnection>(std::move(*conn));
  }

 private:
  static sqlite::PoolOptions one_connection() {
    sqlite::PoolOptions options;
    options.size = 1;
    options.checkout_timeout = std::chrono::milliseconds(20);
    return options;
  }

  std::unique_ptr<sqlite::PooledConnection> held_;
};

}  // namespace core::index::test_util
