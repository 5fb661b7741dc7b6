#pragma once
// Test helper for the SQLite layer: a connection on a fresh in-memory
// database (a failure to open it fails the test).

#include <memory>

#include <gtest/gtest.h>

#include "core/sqlite/sqlite_db.h"

namespace core::sqlite::test_util {

inline std::unique_ptr<Connection> memory_db() {
  auto conn = Connection::open(":memory:");
  EXPECT_TRUE(conn.has_value()) << conn.error().message();
  return conn ? std::move(*conn) : nullptr;
}

}  // namespace core::sqlite::test_util
