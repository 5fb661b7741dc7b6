/*
 * Checks statement reads by column name and read-only opening against real SQLite databases. The
 * column tests use in-memory databases and compare exact error texts, so changing a message or a
 * column's position breaks them. The opening test needs a file on disk, because a writer and a
 * later reader must share it.
 */
#include "core/sqlite/sqlite_db.h"

#include <gtest/gtest.h>

#include "core/sqlite/sqlite_test_util.h"
#include "core/test_support/temp_dir.h"

namespace core::sqlite {
namespace {

using test_util::memory_db;

// The readers by column name: their values and their errors.
TEST(StatementColumns, ReadByNameWithTheStorageClassRules) {
  auto db = memory_db();
  // One column per storage class, with indexes 0 to 5 in this order. The cast keeps the byte FF
  // but labels it TEXT, so "bad" passes the type check and fails on UTF-8 alone.
  auto stmt =
      db->prepare("SELECT 'caf\xC3\xA9' AS t, NULL AS n, 7 AS i, 2.5 AS r, CAST(X'FF' AS TEXT) AS bad, X'00' AS blob");
  ASSERT_TRUE(stmt.has_value());
  ASSERT_TRUE(stmt->step().value());

  EXPECT_EQ(stmt->text("t").value(), "caf\xC3\xA9");
  EXPECT_EQ(stmt->text_view("t").value(), "caf\xC3\xA9");
  EXPECT_EQ(stmt->optional_text("n").value(), std::nullopt);
  EXPECT_EQ(stmt->optional_text_view("n").value(), std::nullopt);
  EXPECT_EQ(stmt->integer("i").value(), 7);
  EXPECT_EQ(stmt->real("r").value(), 2.5);
  // An INTEGER read as real is converted, whereas text readers refuse it below.
  EXPECT_EQ(stmt->real("i").value(), 7.0);
  EXPECT_EQ(stmt->column_index("r"), 3);

  struct Case {
    std::string_view what;
    WikiResult<std::string_view> result;
    std::string message;
  };
  const Case cases[] = {
      {"missing column", stmt->text_view("nope"), "Invalid column name: nope"},
      {"null", stmt->text_view("n"), "Invalid column type Null at index: 1, name: n"},
      {"integer as text", stmt->text_view("i"), "Invalid column type Integer at index: 2, name: i"},
      {"blob as text", stmt->text_view("blob"), "Invalid column type Blob at index: 5, name: blob"},
      {"invalid UTF-8", stmt->text_view("bad"), "Invalid UTF-8 text at index: 4, name: bad"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.what;
    EXPECT_EQ(c.result.error().text, c.message) << c.what;
  }
  EXPECT_EQ(stmt->text("bad").error().text, "Invalid UTF-8 text at index: 4, name: bad");
  EXPECT_EQ(stmt->integer("t").error().text, "Invalid column type Text at index: 0, name: t");
}

// The names are read once per statement, and again after SQLite prepares the
// statement anew for a changed schema ("SELECT *" then has other columns).
TEST(StatementColumns, NamesFollowAReprepareAfterASchemaChange) {
  auto db = memory_db();
  ASSERT_TRUE(db->execute("CREATE TABLE t (a TEXT, b TEXT); INSERT INTO t VALUES ('x', 'y');").has_value());
  auto stmt = db->prepare("SELECT * FROM t");
  ASSERT_TRUE(stmt.has_value());
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_index("a"), 0);
  EXPECT_EQ(stmt->text("b").value(), "y");
  // The statement still stands on a row, and SQLite refuses to drop a table while a read of it is
  // active.
  stmt->reset();

  ASSERT_TRUE(
      db->execute("DROP TABLE t; CREATE TABLE t (c TEXT, b TEXT, a TEXT); INSERT INTO t VALUES ('1', '2', '3');")
          .has_value());
  // This step notices the new schema and prepares the statement again. The raised count makes
  // column_index reload the names, so "a" moves from 0 to 2.
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_index("a"), 2);
  EXPECT_EQ(stmt->text("a").value(), "3");
  EXPECT_EQ(stmt->text("c").value(), "1");

  // A moved statement keeps its names.
  Statement moved = std::move(*stmt);
  // The row position moves along with the native handle, so no new step is needed.
  EXPECT_EQ(moved.text("b").value(), "2");
}

// A read-only open reads what a writer left and refuses to write or to
// create a file.
TEST(ConnectionOpen, ReadOnlyReadsAndNeverWrites) {
  test_support::TempDir tmp;
  const std::string path = (tmp.path() / "a.db").string();
  // Opening without the create flag fails on an absent path, and the next check shows that no
  // empty file was left behind.
  EXPECT_FALSE(Connection::open_read_only(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    // The scope closes the writer before the reader opens the file.
    auto writer = Connection::open(path);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->execute("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (7);"));
  }
  auto reader = Connection::open_read_only(path);
  ASSERT_TRUE(reader);
  EXPECT_TRUE((*reader)->read_only());
  auto stmt = (*reader)->prepare("SELECT n FROM t");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_int64(0), 7);
  EXPECT_FALSE((*reader)->execute("INSERT INTO t VALUES (8)"));
}

}  // namespace
}  // namespace core::sqlite
