#pragma once
// Test helper for page indexing, sync and rebuild: a wiki in a temporary
// folder with its index opened, file helpers, and SQL helpers that read
// index rows back as texts so that tests can compare whole tables.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/index/temp_index_test_util.h"
#include "core/sqlite/sqlite_db.h"
#include "core/wiki_index.h"

namespace core::index::test_util {

using Rows = std::vector<std::vector<std::string>>;

// Collects the log events of one scope.
class LogCapture {
 public:
  LogCapture() {
    previous_ = base::set_log_sink([this](base::LogLevel level, std::string_view message) {
      std::lock_guard lock(mu_);
      events_.push_back((level == base::LogLevel::Warning ? "warning: " : "other: ") + std::string(message));
    });
  }
  ~LogCapture() { base::set_log_sink(previous_); }
  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> events_;
  base::LogSink previous_;
};

class WikiFixture : public TempIndex {
 public:
  std::filesystem::path path(std::string_view rel) const { return root() / rel; }
  void remove(std::string_view rel) const { std::filesystem::remove(path(rel)); }

  // Runs SQL with the texts bound to ?1, ?2, ...
  void exec(std::string_view sql, const std::vector<std::string>& args = {}) const {
    auto conn = wiki().pool().checkout();
    ASSERT_TRUE(conn) << conn.error().message();
    auto stmt = (*conn)->prepare(sql);
    ASSERT_TRUE(stmt) << stmt.error().message() << " in " << sql;
    for (size_t i = 0; i < args.size(); ++i) ASSERT_TRUE(stmt->bind(static_cast<int>(i) + 1, args[i]));
    auto ran = stmt->run();
    ASSERT_TRUE(ran) << ran.error().message() << " in " << sql;
  }

  // The rows of a query, every value as text: NULL as "NULL", numbers in
  // decimal.
  Rows rows(std::string_view sql) const {
    Rows out;
    auto conn = wiki().pool().checkout();
    if (!conn) {
      ADD_FAILURE() << conn.error().message();
      return out;
    }
    auto stmt = (*conn)->prepare(sql);
    if (!stmt) {
      ADD_FAILURE() << stmt.error().message() << " in " << sql;
      return out;
    }
    while (true) {
      auto row = stmt->step();
      if (!row) {
        ADD_FAILURE() << row.error().message() << " in " << sql;
        return out;
      }
      if (!*row) break;
      std::vector<std::string> values;
      for (int c = 0; c < stmt->column_count(); ++c) {
        switch (stmt->column_type(c)) {
          case SQLITE_NULL:
            values.push_back("NULL");
            break;
          case SQLITE_INTEGER:
            values.push_back(std::to_string(stmt->column_int64(c)));
            break;
          case SQLITE_FLOAT:
            values.push_back(fmt::format("{}", stmt->column_double(c)));
            break;
          default:
            values.push_back(stmt->column_text(c));
        }
      }
      out.push_back(std::move(values));
    }
    return out;
  }

  // The single value of a query, as rows() gives it.
  std::string value(std::string_view sql) const {
    Rows r = rows(sql);
    if (r.size() != 1 || r[0].size() != 1) {
      ADD_FAILURE() << "expected one value from " << sql;
      return {};
    }
    return r[0][0];
  }
  int64_t count(std::string_view table) const {
    return std::stoll(value(fmt::format("SELECT COUNT(*) FROM {}", table)));
  }

  // Every row of the tables that indexing writes, for comparing two states.
  Rows snapshot() const {
    Rows all;
    for (std::string_view sql :
         {"SELECT 'page', id, title, kind, frontmatter, mtime_ns, size_bytes, content_hash, has_unanchored_blocks, "
          "parse_error, indexed_at FROM pages ORDER BY id",
          "SELECT 'block', id, page_id, parent_id, position, depth, kind, heading_level, code_lang, media_path, "
          "content, "
          "src_line FROM blocks ORDER BY id",
          "SELECT 'ref', src_block, target, kind, raw_text, src_offset, resolved FROM refs ORDER BY id",
          "SELECT 'prop', block_id, key, value FROM properties ORDER BY block_id, key",
          "SELECT 'meta', block_id, source, verification FROM block_meta ORDER BY block_id",
          "SELECT 'fts', block_id, page_id, content, page_title, tags FROM fts ORDER BY rowid"}) {
      Rows r = rows(sql);
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  }
};

}  // namespace core::index::test_util
