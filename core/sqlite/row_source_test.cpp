#include "core/sqlite/row_source.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sqlite/sqlite_test_util.h"

namespace core::sqlite {
namespace {

using test_util::memory_db;

std::vector<std::string> dump(Connection& db, std::string_view sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().message();
  while (stmt && stmt->step().value_or(false)) {
    std::string row;
    for (int c = 0; c < stmt->column_count(); ++c) {
      if (c > 0) row += '|';
      row += stmt->column_is_null(c) ? "NULL" : stmt->column_text(c);
    }
    out.push_back(row);
  }
  return out;
}

struct Item {
  std::string name;
  std::optional<std::string> note;
  int64_t n = 0;
  std::optional<double> weight;
};

// The rows go in in the source's order with their values as given: texts,
// absent optionals as NULL, integers, reals; columns past the source's are
// NULL.
TEST(RowSource, InsertsTheRowsInOrderWithTheirValues) {
  auto db = memory_db();
  ASSERT_TRUE(db->execute("CREATE TABLE t (name TEXT, note TEXT, n INTEGER, weight REAL, extra)"));
  const std::vector<Item> items = {
      {"b\xC3\xA9ta", std::nullopt, 2, 0.5}, {"alpha", "x'y", -7, std::nullopt}, {"", "", 0, 1e300}};
  auto inserted = insert_rows(*db,
                              "INSERT INTO t (name, note, n, weight, extra) "
                              "SELECT c0, c1, c2, c3, c15 FROM lumarq_rows(?1)",
                              items.size(), [&](size_t i, int col, ColumnValue out) {
                                set_column_of(out, col, items[i].name, items[i].note, items[i].n, items[i].weight);
                              });
  ASSERT_TRUE(inserted) << inserted.error().message();
  EXPECT_EQ(
      dump(*db, "SELECT rowid, name, note, n, typeof(weight), extra FROM t ORDER BY rowid"),
      (std::vector<std::string>{"1|b\xC3\xA9ta|NULL|2|real|NULL", "2|alpha|x'y|-7|null|NULL", "3|||0|real|NULL"}));
  EXPECT_EQ(dump(*db, "SELECT weight FROM t WHERE rowid = 3"), std::vector<std::string>{"1.0e+300"});

  // No rows: nothing runs.
  ASSERT_TRUE(insert_rows(*db, "INSERT INTO t (name) SELECT c0 FROM lumarq_rows(?1)", 0,
                          [](size_t, int, ColumnValue) { FAIL() << "no row to read"; }));
  // Without a source the function has no rows; without its argument it
  // cannot be used.
  EXPECT_TRUE(dump(*db, "SELECT * FROM lumarq_rows(NULL)").empty());
  EXPECT_FALSE(db->prepare("SELECT * FROM lumarq_rows"));
}

// A list of values as one parameter: a set of any size in one statement.
TEST(RowSource, ValueRowsServeAsASetOfTextsOrIntegers) {
  auto db = memory_db();
  ASSERT_TRUE(
      db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, flag INTEGER DEFAULT 0);"
                  "INSERT INTO t (name) VALUES ('a'), ('b'), ('c'), ('d');"));
  const std::vector<std::string> names = {"d", "b", "missing", "b"};
  const ValueRows name_rows(names);
  auto select = db->prepare("SELECT id FROM t WHERE name IN (SELECT c0 FROM lumarq_rows(?1)) ORDER BY id");
  ASSERT_TRUE(select);
  ASSERT_TRUE(bind_rows(*select, 1, name_rows));
  std::vector<int64_t> ids;
  while (select->step().value_or(false)) ids.push_back(select->column_int64(0));
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 4}));

  const std::vector<int64_t> flagged = {1, 4, 99};
  const ValueRows id_rows(flagged);
  auto update = db->prepare("UPDATE t SET flag = ?1 WHERE id IN (SELECT c0 FROM lumarq_rows(?2))");
  ASSERT_TRUE(update);
  ASSERT_TRUE(update->bind(1, int64_t{1}));
  ASSERT_TRUE(bind_rows(*update, 2, id_rows));
  ASSERT_TRUE(update->run());
  EXPECT_EQ(dump(*db, "SELECT name FROM t WHERE flag = 1 ORDER BY id"), (std::vector<std::string>{"a", "d"}));
  update->reset();
  EXPECT_EQ(bind_rows(*update, 3, id_rows).error().text, "Invalid parameter index");
}

// A row that breaks a constraint fails the statement with SQLite's error,
// and the statement leaves none of its rows.
TEST(RowSource, AFailingRowFailsTheWholeStatement) {
  auto db = memory_db();
  ASSERT_TRUE(db->execute("CREATE TABLE t (name TEXT PRIMARY KEY)"));
  const std::vector<std::string> names = {"a", "b", "a"};
  auto inserted = insert_rows(*db, "INSERT INTO t (name) SELECT c0 FROM lumarq_rows(?1)", names.size(),
                              [&](size_t i, int col, ColumnValue out) { set_column_of(out, col, names[i]); });
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().text, "UNIQUE constraint failed: t.name");
  EXPECT_TRUE(dump(*db, "SELECT name FROM t").empty());
}

}  // namespace
}  // namespace core::sqlite
