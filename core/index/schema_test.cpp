/*
 * Tests the migration runner, the schema the embedded scripts build, and the `meta` helpers
 * against real SQLite databases. The fixture opens a pooled connection on a new file but does not
 * migrate it, so tests choose which scripts run and which stored version they start from. Schema
 * tests then insert rows and check what the constraints and triggers do to related tables. The
 * last test skips the runner and the fixture: it applies one script to an in-memory database and
 * checks that workflow records survive being stored and read back.
 */
#include "core/index/schema.h"

#include <gtest/gtest.h>

#include "core/index/embedded_migrations.h"
#include "core/records/workflow_task.h"
#include "core/sqlite/index_pool.h"
#include "core/test_support/temp_dir.h"

namespace core::index {
namespace {

class SchemaTest : public ::testing::Test {
 protected:
  // Leaves the database without a schema; a test that needs one calls run_migrations first.
  void SetUp() override {
    auto opened = sqlite::open_pooled_connection(tmp_ / "wiki.db");
    ASSERT_TRUE(opened) << opened.error().message();
    conn_ = std::move(*opened);
  }

  // The names of one kind of schema object, sorted, without SQLite's own.
  std::vector<std::string> names(const std::string& type) {
    auto stmt = conn_->prepare(
        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
        "AND name NOT LIKE 'fts_%' ORDER BY name");
    EXPECT_TRUE(stmt && stmt->bind(1, type));
    std::vector<std::string> out;
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
      out.push_back(stmt->column_text(0));
    }
    return out;
  }

  // Joins the definitions of all schema objects into one string, so that comparing two results
  // shows any added, dropped or altered object. Objects without SQL text, such as automatic
  // indexes, are skipped by group_concat.
  std::string schema_sql() {
    auto stmt = conn_->prepare("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)");
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    return stmt->column_text(0);
  }

  // Runs a query that must yield a row and returns its first column as an integer. It serves for
  // total_changes() as well as for count(*).
  int64_t count(const std::string& sql) {
    auto stmt = conn_->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    EXPECT_TRUE(stmt->step().value_or(false)) << sql;
    return stmt->column_int64(0);
  }

  // For statements that must succeed. A statement expected to fail goes to conn_->execute
  // directly, so that the test can inspect the result.
  void exec(const std::string& sql) {
    auto r = conn_->execute(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }

  // Plants any text as the stored version, including text the runner would not write itself.
  void set_version(const std::string& text) { ASSERT_TRUE(set_meta(*conn_, kMetaSchemaVersion, text)); }

  // Declared before conn_ so that it is destroyed after it: the connection closes before its
  // folder is removed.
  test_support::TempDir tmp_;
  std::unique_ptr<sqlite::Connection> conn_;
};

TEST(SchemaMigrations, AreNumberedOneToFiveAndTheFirstNamesItself) {
  const auto& all = schema_migrations();
  ASSERT_EQ(all.size(), 5u);
  // The position fixes the version, so a gap, a duplicate or a wrong order in the embedded list
  // fails here. The runner and latest_schema_version both depend on ascending order.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].version, static_cast<int64_t>(i + 1)) << all[i].name;
  EXPECT_EQ(latest_schema_version(), 5);
  EXPECT_EQ(all[0].sql.substr(0, all[0].sql.find('\n')), "-- Wiki initial schema.");
  // Compares the whole script, as a released script must not change. Other tests also rely on it:
  // a second run fails because the column exists.
  EXPECT_EQ(all[1].sql, "ALTER TABLE blocks ADD COLUMN media_path TEXT;\n");
}

TEST(ParseSchemaVersion, AcceptsOnlyASignedDecimal) {
  struct Case {
    std::string text;
    int64_t version;
  };
  // The limits show both ends of the range: 9223372036854775807 fits, one more does not and gives
  // 0, while the same digits with "-" fit because the negative range reaches one further. Leading
  // zeros are accepted, so "007" is 7, but spaces on either side are not.
  const Case cases[] = {{"4", 4},
                        {"+3", 3},
                        {"-1", -1},
                        {" 3", 0},
                        {"3 ", 0},
                        {"", 0},
                        {"+", 0},
                        {"-", 0},
                        {"+-3", 0},
                        {"0x4", 0},
                        {"abc", 0},
                        {"9223372036854775807", INT64_MAX},
                        {"9223372036854775808", 0},
                        {"-9223372036854775808", INT64_MIN},
                        {"007", 7}};
  for (const Case& c : cases) EXPECT_EQ(parse_schema_version(c.text), c.version) << '"' << c.text << '"';
}

// Pins the full set of tables, triggers and indexes, so a script that adds or drops one needs this
// test changed too. The expected lists must be in sorted order, because names() sorts.
TEST_F(SchemaTest, EmptyDatabaseEndsAtTheLatestVersionWithTheWholeSchema) {
  ASSERT_TRUE(run_migrations(*conn_));
  EXPECT_EQ(read_schema_version(*conn_), "5");
  EXPECT_EQ(names("table"), (std::vector<std::string>{"block_meta", "blocks", "fts", "meta", "pages", "properties",
                                                      "raw_imports", "refs", "review_history", "wiki_workflow_events",
                                                      "wiki_workflow_steps", "wiki_workflow_tasks"}));
  EXPECT_EQ(names("trigger"), (std::vector<std::string>{"blocks_ad", "blocks_ai", "blocks_au"}));
  EXPECT_EQ(names("index"), (std::vector<std::string>{"idx_blocks_kind",
                                                      "idx_blocks_page",
                                                      "idx_blocks_parent",
                                                      "idx_meta_confidence",
                                                      "idx_meta_source",
                                                      "idx_meta_verification",
                                                      "idx_pages_kind",
                                                      "idx_pages_title",
                                                      "idx_props_key",
                                                      "idx_props_key_value",
                                                      "idx_raw_imports_hash",
                                                      "idx_refs_kind",
                                                      "idx_refs_src",
                                                      "idx_refs_target",
                                                      "idx_refs_unresolved",
                                                      "idx_review_history_block",
                                                      "idx_review_history_status",
                                                      "idx_wiki_workflow_events_task",
                                                      "idx_wiki_workflow_tasks_kind",
                                                      "idx_wiki_workflow_tasks_status"}));
  // media_path comes last in blocks.
  auto stmt = conn_->prepare("SELECT name FROM pragma_table_info('blocks') ORDER BY cid DESC LIMIT 1");
  ASSERT_TRUE(stmt && stmt->step().value_or(false));
  EXPECT_EQ(stmt->column_text(0), "media_path");
}

TEST_F(SchemaTest, CurrentDatabaseIsLeftUntouched) {
  ASSERT_TRUE(run_migrations(*conn_));
  std::string before = schema_sql();
  // total_changes() counts the rows this connection has inserted, updated or deleted since it
  // opened. An equal count after the second run shows that not even the version row was rewritten.
  int64_t changes_before = count("SELECT total_changes()");
  ASSERT_TRUE(run_migrations(*conn_));
  EXPECT_EQ(schema_sql(), before);
  EXPECT_EQ(count("SELECT total_changes()"), changes_before);
  EXPECT_EQ(read_schema_version(*conn_), "5");
}

TEST_F(SchemaTest, RunsOnlyTheMigrationsAboveTheStoredVersion) {
  const auto& all = schema_migrations();
  // Stops at an older schema by passing only the first two scripts, which leaves a database as it
  // would look before the later tables existed.
  ASSERT_TRUE(run_migrations(*conn_, std::span(all).first(2)));
  EXPECT_EQ(read_schema_version(*conn_), "2");
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = 'review_history'"), 0);
  // Scripts 1 and 2 are skipped (2 would fail on the existing column).
  ASSERT_TRUE(run_migrations(*conn_));
  EXPECT_EQ(read_schema_version(*conn_), "5");
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name IN ('review_history', 'wiki_workflow_tasks')"), 2);

  // "+3" counts as 3: only script 4 runs (its tables are there already, so it passes).
  set_version("+3");
  ASSERT_TRUE(run_migrations(*conn_));
  EXPECT_EQ(read_schema_version(*conn_), "5");

  // A newer program's version is accepted as it is.
  set_version("7");
  // Every embedded version is at most 5, so all are skipped and set_meta is not reached; the
  // stored "7" stays and is not lowered to 5.
  ASSERT_TRUE(run_migrations(*conn_));
  EXPECT_EQ(read_schema_version(*conn_), "7");
}

// " 3" and "four" parse to 0 and "-1" to -1, all below 1, so the runner starts again from script 1
// on a complete schema. Script 1 passes over the existing tables, and script 2 then fails because
// its column is already there.
TEST_F(SchemaTest, UnreadableVersionRerunsEveryScriptAndFailsOnTheAddedColumn) {
  ASSERT_TRUE(run_migrations(*conn_));
  for (const char* version : {" 3", "-1", "four"}) {
    // Needed in each round, since the failed run before it left "1" stored.
    set_version(version);
    auto r = run_migrations(*conn_);
    ASSERT_FALSE(r) << version;
    EXPECT_EQ(r.error().kind, base::WikiError::Kind::Migration);
    // The text is built in layers: a prefix from the error kind, the number added by
    // apply_migration, then SQLite's own message.
    EXPECT_EQ(r.error().message(), "schema migration failed: migration 2 failed: duplicate column name: media_path");
    // Script 1 committed its (empty) change, script 2 was rolled back whole.
    EXPECT_EQ(read_schema_version(*conn_), "1");
  }
}

// Covers the second version check in apply_migration. Our connection reads version 0, then waits
// for the write lock while the rival goes up to 5. Once it gets the lock it must find 5 stored and
// skip each script; trusting the earlier 0 would run script 2 again and fail on the duplicate
// column.
TEST_F(SchemaTest, SkipsMigrationsThatAnotherConnectionAppliedMeanwhile) {
  // Another process opens the same new wiki: it holds the write lock while we
  // read the version, and migrates everything while we wait for the lock.
  auto other = sqlite::open_pooled_connection(tmp_ / "wiki.db");
  ASSERT_TRUE(other);
  sqlite::Connection& rival = **other;
  // Creating the table needs the write lock as well, so it is done before the rival takes that
  // lock. The runner then gets past its own CREATE TABLE IF NOT EXISTS and reads the version
  // before it has to wait.
  exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);");
  ASSERT_TRUE(rival.execute("BEGIN IMMEDIATE"));
  bool migrated = false;
  // SQLite calls this when our connection meets the rival's lock. The first call releases the lock
  // and lets the rival migrate; returning true makes SQLite try again. The flag keeps later calls
  // from repeating the rival's work.
  conn_->set_busy_handler([&](int) {
    if (!migrated) {
      migrated = true;
      (void)rival.execute("ROLLBACK");
      EXPECT_TRUE(run_migrations(rival));
    }
    return true;
  });
  auto r = run_migrations(*conn_);
  ASSERT_TRUE(r) << r.error().message();
  // Without this check the test could pass with no lock conflict at all, and so without testing
  // the skip.
  EXPECT_TRUE(migrated);
  EXPECT_EQ(read_schema_version(*conn_), "5");
}

// Script 2 creates `b` and inserts into `a` before its third statement fails, since `a` exists
// from script 1. The rollback must undo both of those steps, while script 1, committed in its own
// transaction, stays and keeps the stored version at 1.
TEST_F(SchemaTest, FailingScriptLeavesNothingBehind) {
  const Migration scripts[] = {
      {1, "0001_ok", "CREATE TABLE a (x INTEGER);"},
      {2, "0002_broken", "CREATE TABLE b (x INTEGER); INSERT INTO a VALUES (1); CREATE TABLE a (y);"},
  };
  auto r = run_migrations(*conn_, scripts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "schema migration failed: migration 2 failed: table a already exists");
  EXPECT_EQ(read_schema_version(*conn_), "1");
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = 'b'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM a"), 0);
  // The connection is usable afterwards: no transaction was left open.
  EXPECT_FALSE(conn_->in_transaction());
}

// Follows two blocks through insert, update and delete. No statement here writes to `fts`
// directly, so what is found there was put there by the schema itself.
TEST_F(SchemaTest, BlocksNeedTheirPageAndFeedTheFullTextTable) {
  ASSERT_TRUE(run_migrations(*conn_));
  const char* insert_block =
      "INSERT INTO blocks (id, page_id, parent_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "VALUES ('b-parent', 'pages/a.md', NULL, 0, 0, 'heading', 'Running text', 1, 0, 0)";
  EXPECT_FALSE(conn_->execute(insert_block));  // no page row yet
  EXPECT_EQ(count("SELECT count(*) FROM fts"), 0);

  exec(
      "INSERT INTO pages (id, title, mtime_ns, size_bytes, content_hash, indexed_at) "
      "VALUES ('pages/a.md', 'Alpha', 0, 0, 'h', 0)");
  exec(insert_block);
  exec(
      "INSERT INTO blocks (id, page_id, parent_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "VALUES ('b-child', 'pages/a.md', 'b-parent', 0, 1, 'paragraph', 'child #x', 2, 0, 0)");
  // The title comes from the pages row, not from the block. Tags are empty because the block has
  // no refs.
  auto fts = conn_->prepare("SELECT page_title, tags FROM fts WHERE block_id = 'b-parent'");
  ASSERT_TRUE(fts && fts->step().value_or(false));
  EXPECT_EQ(fts->column_text(0), "Alpha");
  EXPECT_EQ(fts->column_text(1), "");
  // Only the parent matches: its "Running text" is stemmed to "run", and the child's content has
  // no such word.
  EXPECT_EQ(count("SELECT count(*) FROM fts WHERE fts MATCH 'run'"), 1);  // porter stemming

  // An update refreshes the row, tags included.
  exec("INSERT INTO refs (src_block, target, kind, raw_text, src_offset) VALUES ('b-child', 'x', 'tag', '#x', 6)");
  exec("INSERT INTO refs (src_block, target, kind, raw_text, src_offset) VALUES ('b-child', 'y', 'tag', '#y', 9)");
  // The two refs were added after the block was, so its full-text row gets their tags only when
  // the block itself is updated.
  exec("UPDATE blocks SET content = 'child #x #y' WHERE id = 'b-child'");
  // Both orders are accepted, since the test does not depend on the order in which the tags are
  // joined.
  EXPECT_EQ(count("SELECT count(*) FROM fts WHERE block_id = 'b-child' AND tags IN ('x y', 'y x') "
                  "AND content = 'child #x #y'"),
            1);

  // Deleting the parent keeps the child with no parent.
  exec("INSERT INTO properties (block_id, key, value) VALUES ('b-parent', 'k', 'v')");
  // Child blocks and properties are treated differently: the child stays and loses its parent_id,
  // while the parent's property row goes with it.
  exec("DELETE FROM blocks WHERE id = 'b-parent'");
  EXPECT_EQ(count("SELECT count(*) FROM blocks WHERE id = 'b-child' AND parent_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM properties"), 0);
}

TEST_F(SchemaTest, DeletingAPageRemovesEverythingAboutItsBlocks) {
  ASSERT_TRUE(run_migrations(*conn_));
  exec(
      "INSERT INTO pages (id, title, mtime_ns, size_bytes, content_hash, indexed_at) "
      "VALUES ('p.md', 'P', 0, 0, 'h', 0)");
  exec(
      "INSERT INTO blocks (id, page_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "VALUES ('b-1', 'p.md', 0, 0, 'paragraph', 'text', 1, 0, 0)");
  exec("INSERT INTO refs (src_block, target, kind, raw_text, src_offset) VALUES ('b-1', 't', 'tag', '#t', 0)");
  exec("INSERT INTO properties (block_id, key, value) VALUES ('b-1', 'k', 'v')");
  exec("INSERT INTO block_meta (block_id, source, created_at) VALUES ('b-1', 'user_created', 0)");
  exec(
      "INSERT INTO review_history (block_id, to_verification, reviewed_at, created_at) "
      "VALUES ('b-1', 'approved', 0, 0)");
  // The insert gave no verification, so this value is the column's default.
  EXPECT_EQ(count("SELECT count(*) FROM block_meta WHERE verification = 'unreviewed'"), 1);
  exec("DELETE FROM pages WHERE id = 'p.md'");
  // Each of these tables held one row, all stemming from the single page, so a count over the
  // whole table must now be 0. For `fts` this also shows that removing blocks by way of their page
  // clears the full-text row.
  for (const char* table : {"blocks", "refs", "properties", "block_meta", "review_history", "fts"}) {
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
}

TEST_F(SchemaTest, DeletingATaskRemovesItsEvents) {
  ASSERT_TRUE(run_migrations(*conn_));
  exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, plan_json, report_json, created_at, updated_at) "
      "VALUES ('t-1', 'ingest', 'planning', 'T', '{}', '{}', 0, 0)");
  exec("INSERT INTO wiki_workflow_events (task_id, status, message, created_at) VALUES ('t-1', 'planning', 'm', 0)");
  exec("DELETE FROM wiki_workflow_tasks");
  EXPECT_EQ(count("SELECT count(*) FROM wiki_workflow_events"), 0);
}

TEST_F(SchemaTest, MetaValuesRoundTrip) {
  ASSERT_TRUE(run_migrations(*conn_));
  auto missing = get_meta(*conn_, "nothing");
  // Checks that the read succeeded; the next line checks that it found no value. A failed read
  // would stop the test here.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(set_meta(*conn_, kMetaWikiRoot, "/a"));
  // A second write of the same key must replace the value, not fail on the primary key.
  ASSERT_TRUE(set_meta(*conn_, kMetaWikiRoot, "/b"));
  EXPECT_EQ(get_meta(*conn_, kMetaWikiRoot).value(), "/b");
}

// The stored forms against the real schema: a task written with its compact
// plan and report, and its events, read back equal.
TEST(WorkflowRowSchemaTest, StoredTaskAndEventsReadBack) {
  auto conn = sqlite::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  auto& db = **conn;
  // Records that the script was found by name. If it were renamed, the loop would apply nothing,
  // and the check after it says so more clearly than a missing table would.
  bool found = false;
  for (const auto& migration : embedded_migrations()) {
    // This script is run alone, without `meta` or the earlier scripts, so it must not depend on
    // tables they create.
    if (migration.name != "0004_workflows") continue;
    ASSERT_TRUE(db.execute(migration.sql));
    found = true;
  }
  ASSERT_TRUE(found);

  records::WikiWorkflowTask task;
  task.id = "wiki-ingest-1";
  task.kind = records::WikiWorkflowKind::Ingest;
  task.status = records::WikiWorkflowStatus::AwaitingConfirmation;
  task.title = "Ingest paper";
  task.source_path = "raw/paper.pdf";
  task.created_at = 1700000000;
  task.updated_at = 1700000001;
  task.plan.summary = "One step";
  records::WikiWorkflowOperation op;
  op.id = "rewrite-ref-1";
  op.action = "rewrite-ref";
  op.payload = *records::json::parse_json(R"({"to":"b.md","from":"a"})");
  op.result = *records::json::parse_json(R"({"written":true})");
  task.plan.operations.push_back(op);
  task.report.applied = 1;
  task.report.pages_changed = {"a.md"};
  task.report.health_after = records::WikiHealthReport{};
  task.error = "e";

  auto insert = db.prepare(
      "INSERT OR REPLACE INTO wiki_workflow_tasks (id, kind, status, title, source_path, source_page, instructions, "
      "auto_apply, plan_json, report_json, error, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
  ASSERT_TRUE(insert);
  // Parameters count from 1 and follow the column list of the INSERT, thirteen in all. A column
  // added or moved there shifts the numbers after it. source_page, instructions and auto_apply
  // were not set above, so their default values are stored.
  ASSERT_TRUE(insert->bind(1, task.id));
  ASSERT_TRUE(insert->bind(2, std::string(records::to_text(task.kind))));
  ASSERT_TRUE(insert->bind(3, std::string(records::to_text(task.status))));
  ASSERT_TRUE(insert->bind(4, task.title));
  ASSERT_TRUE(insert->bind(5, task.source_path));
  ASSERT_TRUE(insert->bind(6, task.source_page));
  ASSERT_TRUE(insert->bind(7, task.instructions));
  ASSERT_TRUE(insert->bind(8, task.auto_apply));
  // Plan and report are each stored as one JSON text, so the nested operation with its payload and
  // result has to survive writing and parsing.
  ASSERT_TRUE(insert->bind(9, records::json::to_json_string(task.plan, records::json::JsonStyle::Compact)));
  ASSERT_TRUE(insert->bind(10, records::json::to_json_string(task.report, records::json::JsonStyle::Compact)));
  ASSERT_TRUE(insert->bind(11, task.error));
  ASSERT_TRUE(insert->bind(12, task.created_at));
  ASSERT_TRUE(insert->bind(13, task.updated_at));
  ASSERT_TRUE(insert->run());
  ASSERT_TRUE(
      db.execute("INSERT INTO wiki_workflow_events (task_id, status, message, details_json, created_at) VALUES "
                 "('wiki-ingest-1', 'planning', 'Ingest plan ready', '{\"summary\":\"One step\"}', 10),"
                 "('wiki-ingest-1', 'completed', 'Workflow completed', NULL, 11)"));

  auto select = db.prepare("SELECT * FROM wiki_workflow_tasks WHERE id = 'wiki-ingest-1'");
  ASSERT_TRUE(select);
  // Comparing the result with true covers two failures at once: an error and a missing row are
  // both unequal to it.
  ASSERT_EQ(select->step(), true);
  // Compares whole records, so a field lost or changed on the way through the row fails here.
  EXPECT_EQ(records::task_from_row(*select), task);

  auto events = db.prepare(
      "SELECT id, task_id, status, message, details_json, created_at FROM wiki_workflow_events "
      "WHERE task_id = 'wiki-ingest-1' ORDER BY id");
  ASSERT_TRUE(events);
  std::vector<records::WikiWorkflowEvent> read;
  // The loop ends at the last row but also on an error; the size check after it catches a read
  // that stopped early.
  while (events->step() == true) {
    auto event = records::event_from_row(*events);
    ASSERT_TRUE(event);
    read.push_back(std::move(*event));
  }
  ASSERT_EQ(read.size(), 2u);
  // The insert gave no ids. SQLite numbers the two rows one after the other, which is why ordering
  // by id returns them in the order they were written.
  EXPECT_EQ(read[0].id + 1, read[1].id);
  EXPECT_EQ(read[0].details, *records::json::parse_json(R"({"summary":"One step"})"));
  EXPECT_EQ(read[1].status, records::WikiWorkflowStatus::Completed);
  // The second event stored NULL, which must come back as no details at all.
  EXPECT_FALSE(read[1].details);
}

}  // namespace
}  // namespace core::index
