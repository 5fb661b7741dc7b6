#include "core/sqlite/scoped_pragma.h"

#include <gtest/gtest.h>

#include "core/sqlite/sqlite_test_util.h"

namespace core::sqlite {
namespace {

using test_util::memory_db;

// The guard sets the value it read back, whatever the connection had: not a
// fixed default.
TEST(ScopedPragma, GivesBackTheValueItFound) {
  auto db = memory_db();
  ASSERT_TRUE(db->execute("PRAGMA cache_size = -1234"));
  {
    const ScopedPragma larger(*db, "cache_size", "-65536");
    EXPECT_EQ(larger.current(), "-65536");
  }
  EXPECT_EQ(pragma_value(*db, "cache_size").value(), "-1234");
  ASSERT_TRUE(db->execute("PRAGMA secure_delete = FAST"));
  {
    const ScopedPragma off(*db, "secure_delete", "0");
    EXPECT_EQ(off.current(), "0");
  }
  EXPECT_EQ(pragma_value(*db, "secure_delete").value(), "2");
}

// foreign_keys cannot change inside a transaction: the guard that sets it
// there reports that it did not take, and the one that restores outside a
// transaction rolls back what is left open before it switches back.
TEST(ScopedPragma, ForeignKeysAndTransactions) {
  auto db = memory_db();
  ASSERT_TRUE(db->execute("PRAGMA foreign_keys = ON; CREATE TABLE t (x)"));
  ASSERT_TRUE(db->execute("BEGIN"));
  EXPECT_TRUE(db->in_transaction());
  {
    const ScopedPragma inside(*db, "foreign_keys", "OFF");
    EXPECT_EQ(inside.current(), "1");
  }
  ASSERT_TRUE(db->execute("ROLLBACK"));
  EXPECT_FALSE(db->in_transaction());
  {
    const ScopedPragma off(*db, "foreign_keys", "OFF", ScopedPragma::Restore::OutsideTransaction);
    EXPECT_EQ(off.current(), "0");
    ASSERT_TRUE(db->execute("BEGIN; INSERT INTO t VALUES (1)"));
  }
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(pragma_value(*db, "foreign_keys").value(), "1");
  auto rows = db->prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(rows && rows->step().value());
  EXPECT_EQ(rows->column_int64(0), 0);
}

// A setting that cannot be read is left alone.
TEST(ScopedPragma, UnknownSettingChangesNothing) {
  auto db = memory_db();
  const ScopedPragma unknown(*db, "no_such_setting", "1");
  EXPECT_EQ(unknown.current(), std::nullopt);
}

}  // namespace
}  // namespace core::sqlite
