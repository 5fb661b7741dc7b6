#pragma once
// Helpers for the record tests: reading outcomes as strings, and one-row
// SQLite tables for the row readers.

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/records/json/json_codec.h"
#include "core/sqlite/sqlite_db.h"

namespace core::records::testing {

// "ok", or the error message with its position, of reading a whole text as T.
template <typename T>
std::string text_outcome(std::string_view text) {
  auto r = records::json::read_json_text<T>(text);
  return r ? "ok" : r.error().to_string();
}

// "ok", or the error message, of reading T from the value tree parsed from text.
template <typename T>
std::string tree_outcome(std::string_view text) {
  auto tree = json::parse_json(text);
  if (!tree) return "bad test input: " + tree.error().to_string();
  auto r = from_json_value<T>(*tree);
  return r ? "ok" : r.error().to_string();
}

// An in-memory table "t" whose columns have no affinity, so that every value
// keeps the storage class it was inserted with.
class OneRowTable {
 public:
  explicit OneRowTable(const std::string& columns) {
    auto conn = sqlite::Connection::open(":memory:");
    EXPECT_TRUE(conn);
    db_ = std::move(*conn);
    EXPECT_TRUE(db_->execute("CREATE TABLE t (" + columns + ")"));
  }

  // Replaces the row with the given SQL literals; a statement "SELECT <select>
  // FROM t" stepped onto it.
  sqlite::Statement row(const std::string& values, const std::string& select = "*") {
    EXPECT_TRUE(db_->execute("DELETE FROM t"));
    EXPECT_TRUE(db_->execute("INSERT INTO t VALUES (" + values + ")"));
    auto stmt = db_->prepare("SELECT " + select + " FROM t");
    EXPECT_TRUE(stmt);
    EXPECT_EQ(stmt->step(), true);
    return std::move(*stmt);
  }

 private:
  std::unique_ptr<sqlite::Connection> db_;
};

}  // namespace core::records::testing
