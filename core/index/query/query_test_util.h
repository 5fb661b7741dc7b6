#pragma once
// Test helper for the read queries: a fresh wiki index in a temporary folder
// and inserts of index rows by plain SQL, so that a test states exactly the
// rows it reads back (odd ones included). Failures are reported through
// gtest and end the test.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/index_page.h"
#include "core/index/temp_index_test_util.h"
#include "core/sqlite/sqlite_db.h"
#include "core/wiki_index.h"

namespace core::index::test_util {

struct PageRow {
  std::string id{};
  std::string title{};
  std::optional<std::string> kind{};
  std::optional<std::string> frontmatter{};  // JSON text
};

struct BlockRow {
  std::string id{};
  std::string page_id{};
  std::optional<std::string> parent_id{};
  int64_t position = 0;
  int64_t depth = 0;
  std::string kind = "paragraph";
  std::optional<int64_t> heading_level{};
  std::string content{};
  int64_t src_line = 1;
  int64_t updated_at = 0;
};

// The `id` of each item, in order.
template <typename T>
std::vector<std::string> ids_of(const std::vector<T>& items) {
  std::vector<std::string> ids;
  for (const T& item : items) ids.push_back(item.id);
  return ids;
}

class IndexFixture : public TempIndex {
 public:
  // Runs SQL with `args` bound to ?1, ?2, ... (texts, integers or nullopt).
  template <typename... Args>
  void exec(std::string_view sql, const Args&... args) const {
    auto conn = wiki().pool().checkout();
    ASSERT_TRUE(conn) << conn.error().message();
    auto stmt = (*conn)->prepare(sql);
    ASSERT_TRUE(stmt) << stmt.error().message() << " in " << sql;
    int pos = 0;
    base::WikiResult<void> bound;
    ((bound = bound ? stmt->bind(++pos, args) : bound), ...);
    ASSERT_TRUE(bound) << bound.error().message();
    auto ran = stmt->run();
    ASSERT_TRUE(ran) << ran.error().message() << " in " << sql;
  }

  // Runs statements (no parameters) with foreign keys off on one connection,
  // for rows the schema's constraints would refuse (a block without its page,
  // a parent that is not in the index, a cycle of parents).
  void exec_without_foreign_keys(std::string_view sql) const {
    auto conn = wiki().pool().checkout();
    ASSERT_TRUE(conn) << conn.error().message();
    auto ran = (*conn)->execute("PRAGMA foreign_keys = OFF;\n" + std::string(sql) + "\nPRAGMA foreign_keys = ON;");
    ASSERT_TRUE(ran) << ran.error().message() << " in " << sql;
  }

  void add_page(const PageRow& p) const {
    exec(
        "INSERT INTO pages (id, title, kind, frontmatter, mtime_ns, size_bytes, content_hash, indexed_at) "
        "VALUES (?, ?, ?, ?, 1, 10, 'hash', 5)",
        p.id, p.title, p.kind, p.frontmatter);
  }
  void add_block(const BlockRow& b) const {
    exec(
        "INSERT INTO blocks (id, page_id, parent_id, position, depth, kind, heading_level, content, src_line, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
        b.id, b.page_id, b.parent_id, b.position, b.depth, b.kind, b.heading_level, b.content, b.src_line,
        b.updated_at);
  }
  void add_property(std::string_view block_id, std::string_view key, std::string_view value) const {
    exec("INSERT INTO properties (block_id, key, value) VALUES (?, ?, ?)", block_id, key, value);
  }
  void add_ref(std::string_view block_id, std::string_view target, std::string_view kind,
               std::string_view raw_text) const {
    exec("INSERT INTO refs (src_block, target, kind, raw_text, src_offset, resolved) VALUES (?, ?, ?, ?, 0, 0)",
         block_id, target, kind, raw_text);
  }
  // Writes a page file under the wiki root and indexes it.
  void index_page(std::string_view rel_path, std::string_view content) const {
    write(rel_path, content);
    auto outcome = index_page_file(wiki(), root() / rel_path);
    ASSERT_TRUE(outcome) << outcome.error().message();
  }
  void set_verification(std::string_view block_id, std::string_view verification) const {
    exec(
        "INSERT OR REPLACE INTO block_meta (block_id, source, verification, created_at) "
        "VALUES (?, 'user_created', ?, 7)",
        block_id, verification);
  }
};

}  // namespace core::index::test_util
