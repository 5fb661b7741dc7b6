// The set-based writes of page indexing: the triggers set aside and back,
// the rows equal to those the schema's triggers make, the connection-level
// pieces they rely on (write transactions, multi-row inserts, planner
// statistics).

#include "core/index/page_rows.h"

#include <gtest/gtest.h>

#include "core/index/analyze_refs.h"
#include "core/index/block_triggers.h"
#include "core/index/index_page.h"
#include "core/index/indexing_test_util.h"
#include "core/index/reindex.h"
#include "core/sqlite/index_pool.h"
#include "core/sqlite/multi_row_insert.h"
#include "core/sqlite/scoped_pragma.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

using test_util::Rows;
using test_util::WikiFixture;

constexpr std::string_view kTriggersSql = "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name";

// Pages whose blocks all carry anchors, so that two indexings give the same ids.
const std::vector<std::pair<std::string, std::string>> kAnchoredPages = {
    {"pages/a.md", "# A ^b-PageA001\n\n- item #x ^b-PageA002\n  - nested [[B]] #y ^b-PageA003\n\nkey:: v\n"},
    {"pages/b.md", "# B ^b-PageB001\n\ntext ((b-PageA002)) #x ^b-PageB002\n"},
};

void index_all(const WikiFixture& fx, const std::vector<std::pair<std::string, std::string>>& pages) {
  for (const auto& [rel, text] : pages) {
    fx.write(rel, text);
    auto outcome = index_page_file(fx.wiki(), fx.path(rel));
    ASSERT_TRUE(outcome) << outcome.error().message();
  }
}

// Re-creates the three triggers with the same effect but another text (a
// comment), so that the writers leave them in place.
void disguise_triggers(const WikiFixture& fx) {
  for (const auto& row : fx.rows(kTriggersSql)) {
    fx.exec("DROP TRIGGER " + row[0]);
    std::string sql = row[1];
    sql.insert(sql.find("BEGIN") + 5, " -- same effect\n");
    fx.exec(sql);
  }
}

Rows without_time(Rows rows) {
  for (auto& row : rows) {
    if (row[0] == "page") row.resize(5);  // the file time and what follows differ between the two wikis
  }
  return rows;
}

TEST(PageWriter, TriggersSetAsideCanBeRestoredAndRollBack) {
  WikiFixture fx;
  const Rows triggers = fx.rows(kTriggersSql);
  ASSERT_EQ(triggers.size(), 3u);
  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  {
    auto txn = sqlite::Transaction::begin(**conn);
    ASSERT_TRUE(txn);
    auto aside = set_triggers_aside(**conn, {BlockTrigger::Insert, BlockTrigger::Delete, BlockTrigger::Update});
    ASSERT_TRUE(aside && *aside);
    ASSERT_TRUE(restore_triggers(**conn, **aside));
    ASSERT_TRUE(txn->commit());
  }
  EXPECT_EQ(fx.rows(kTriggersSql), triggers);
  {
    auto txn = sqlite::Transaction::begin(**conn);
    ASSERT_TRUE(txn);
    auto aside = set_triggers_aside(**conn, {BlockTrigger::Delete});
    ASSERT_TRUE(aside && *aside);
  }  // rolled back
  EXPECT_EQ(fx.rows(kTriggersSql), triggers);
}

TEST(PageWriter, TriggersWithAnotherTextStayInPlace) {
  WikiFixture fx;
  disguise_triggers(fx);
  const Rows triggers = fx.rows(kTriggersSql);
  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  auto txn = sqlite::Transaction::begin(**conn);
  ASSERT_TRUE(txn);
  auto aside = set_triggers_aside(**conn, {BlockTrigger::Insert});
  ASSERT_TRUE(aside);
  EXPECT_FALSE(*aside);
  ASSERT_TRUE(txn->commit());
  EXPECT_EQ(fx.rows(kTriggersSql), triggers);
}

// The writes that set the triggers aside leave the same rows as the
// schema's triggers do, for new pages, replaced pages and removed pages.
TEST(PageWriter, SetBasedWritesEqualTheTriggers) {
  WikiFixture fast;
  WikiFixture slow;
  const Rows schema_triggers = fast.rows(kTriggersSql);
  disguise_triggers(slow);
  for (const WikiFixture* fx : {&fast, &slow}) index_all(*fx, kAnchoredPages);
  EXPECT_EQ(without_time(fast.snapshot()), without_time(slow.snapshot()));
  EXPECT_EQ(fast.value("SELECT tags FROM fts WHERE block_id = 'b-PageA003'"), "y");

  const std::vector<std::pair<std::string, std::string>> changed = {
      {"pages/a.md", "# A renamed ^b-PageA001\n\n- item #z ^b-PageA002\n\nmore #x #x ^b-PageA004\n"},
  };
  for (const WikiFixture* fx : {&fast, &slow}) {
    index_all(*fx, changed);
    fx->remove("pages/b.md");
    ASSERT_TRUE(sync_index(fx->wiki()));
  }
  EXPECT_EQ(without_time(fast.snapshot()), without_time(slow.snapshot()));
  EXPECT_EQ(
      fast.rows("SELECT block_id, page_title, tags FROM fts ORDER BY rowid"),
      (Rows{{"b-PageA001", "A renamed", ""}, {"b-PageA002", "A renamed", "z"}, {"b-PageA004", "A renamed", "x x"}}));
  EXPECT_EQ(fast.rows(kTriggersSql), schema_triggers);
}

// Page indexing's writes done literally: one statement per row, with the
// schema's triggers (the insert trigger makes each full-text row, the tag
// refresh fills its tags). The oracle for the batch writer.
void write_one_row_at_a_time(sqlite::Connection& conn, const PageRows& page) {
  auto run = [&](std::string_view sql, auto... args) {
    auto stmt = conn.prepare(sql);
    ASSERT_TRUE(stmt) << stmt.error().message();
    ASSERT_TRUE(sqlite::bind_from(*stmt, 1, args...));
    auto ran = stmt->run();
    ASSERT_TRUE(ran) << ran.error().message() << " in " << sql;
  };
  run("DELETE FROM blocks WHERE page_id = ?", page.id);
  run("DELETE FROM pages  WHERE id = ?", page.id);
  run("INSERT INTO pages (id, title, kind, frontmatter, mtime_ns, size_bytes, content_hash, has_unanchored_blocks, "
      "parse_error, indexed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      page.id, page.title, page.kind, page.frontmatter, page.mtime_ns, static_cast<int64_t>(page.size_bytes),
      page.content_hash, int64_t{page.has_unanchored_blocks}, nullptr, page.indexed_at);
  for (const parser::ParsedBlock& b : page.blocks) {
    std::optional<std::string> parent;
    if (b.parent) parent = page.blocks[*b.parent].id;
    std::optional<int64_t> level;
    if (b.heading_level) level = *b.heading_level;
    run("INSERT INTO blocks (id, page_id, parent_id, position, depth, kind, heading_level, code_lang, media_path, "
        "content, src_line, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        b.id, page.id, parent, int64_t{b.position}, int64_t{b.depth}, std::string(records::to_text(b.kind)), level,
        b.code_lang, b.media_path, b.content, int64_t{b.src_line}, page.indexed_at, page.indexed_at);
    for (const auto& [key, value] : b.properties) {
      run("INSERT INTO properties (block_id, key, value) VALUES (?, ?, ?) "
          "ON CONFLICT(block_id, key) DO UPDATE SET value = excluded.value",
          b.id, key, value);
    }
    for (const records::Ref& ref : b.refs) {
      run("INSERT INTO refs (src_block, target, kind, raw_text, src_offset, resolved) VALUES (?, ?, ?, ?, ?, 0)", b.id,
          ref.target, std::string(records::to_text(ref.kind)), ref.raw_text, int64_t{ref.src_offset});
    }
  }
  run("UPDATE fts SET tags = (SELECT IFNULL(GROUP_CONCAT(target, ' '), '') FROM refs "
      "WHERE src_block = fts.block_id AND kind = 'tag') WHERE page_id = ?",
      page.id);
}

// Every row of the written tables in storage order (rowids included), but
// the references' resolved flags, which the caller decides.
Rows in_storage_order(const WikiFixture& fx) {
  Rows all;
  for (std::string_view sql : {
           "SELECT 'page', rowid, * FROM pages ORDER BY rowid",
           "SELECT 'block', rowid, * FROM blocks ORDER BY rowid",
           "SELECT 'ref', id, src_block, target, kind, raw_text, src_offset FROM refs ORDER BY id",
           "SELECT 'prop', rowid, * FROM properties ORDER BY rowid",
           "SELECT 'fts', rowid, * FROM fts ORDER BY rowid",
       }) {
    Rows r = fx.rows(sql);
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

// Writing a batch of pages gives, row for row and in the same storage order,
// what writing them one statement per row gives: the same pages, blocks
// (parents, kinds, code languages, media paths), properties (a repeated key
// keeps its last value), references and full-text rows with their titles and
// tags.
TEST(PageWriter, BatchWritesEqualOneStatementPerRow) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"concepts/Alpha.md",
       "---\ntitle: Alpha\ntags: [x, y]\n---\n# Alpha ^b-Alpha001\n\nstatus:: draft\nstatus:: final\nowner:: me\n\n"
       "Text [[Beta]] and #tag1 #tag2 ((b-Beta0001))\n\n- one\n  - two #deep\n    - three\n- four\n\n"
       "```python ^b-Alpha002\nprint(1)\n```\n\n![diagram](img/a.png)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"},
      {"pages/Beta.md", "# Beta ^b-Beta0001\n\n> quote [[Alpha#^b-Alpha001]] ![[Alpha]]\n\n1. first\n2. second #n\n"},
      {"daily/2024-01-01.md", "plain paragraph without anchors\n\n## Sub\n\ntext #daily\n"},
      {"raw/empty.md", ""},
  };
  std::vector<PageRows> pages;
  for (const auto& [id, text] : files) {
    PageFileContent content;
    content.bytes = text;
    content.content_hash = "hash-" + id;
    content.mtime_ns = 42;
    auto rows = page_rows(id, std::move(content), 1700000000);
    ASSERT_TRUE(rows) << rows.error().message();
    pages.push_back(std::move(*rows));
  }

  // The batch as a sync writes it, and as a rebuild writes new pages
  // (foreign keys off).
  WikiFixture batched;
  WikiFixture unchecked;
  WikiFixture one_by_one;
  for (const WikiFixture* fx : {&batched, &unchecked}) {
    auto conn = fx->wiki().pool().checkout();
    ASSERT_TRUE(conn);
    std::optional<sqlite::ScopedPragma> keys_off;
    if (fx == &unchecked) {
      keys_off.emplace(**conn, "foreign_keys", "OFF", sqlite::ScopedPragma::Restore::OutsideTransaction);
      ASSERT_EQ(keys_off->current(), "0");
    }
    auto txn = sqlite::Transaction::begin(**conn);
    ASSERT_TRUE(txn);
    PageBatch batch;
    for (const PageRows& page : pages) batch.stage_replace(page);
    EXPECT_EQ(batch.stages_new_pages_only(**conn).value_or(false), true);
    auto outcomes = batch.flush(**conn);
    ASSERT_TRUE(outcomes) << outcomes.error().message();
    for (const auto& outcome : *outcomes) EXPECT_FALSE(outcome.has_value());
    ASSERT_TRUE(txn->commit());
  }
  {
    auto conn = one_by_one.wiki().pool().checkout();
    ASSERT_TRUE(conn);
    auto txn = sqlite::Transaction::begin(**conn);
    ASSERT_TRUE(txn);
    for (const PageRows& page : pages) write_one_row_at_a_time(**conn, page);
    ASSERT_TRUE(txn->commit());
  }
  const Rows rows = in_storage_order(batched);
  EXPECT_EQ(rows, in_storage_order(one_by_one));
  EXPECT_EQ(in_storage_order(unchecked), rows);
  EXPECT_EQ(unchecked.value("PRAGMA foreign_keys"), "1");
  {
    // Once written, the pages are no longer new.
    auto conn = batched.wiki().pool().checkout();
    ASSERT_TRUE(conn);
    PageBatch again;
    again.stage_remove("pages/none.md");
    EXPECT_EQ(again.stages_new_pages_only(**conn).value_or(false), true);
    again.stage_remove(pages.back().id);
    EXPECT_EQ(again.stages_new_pages_only(**conn).value_or(true), false);
  }
  EXPECT_GT(rows.size(), 40u);
  EXPECT_EQ(batched.value("SELECT value FROM properties WHERE key = 'status'"), "final");
  EXPECT_EQ(batched.value("SELECT COUNT(*) FROM fts WHERE tags = 'tag1 tag2'"), "1");
}

// A block whose parent lies in a page that is rewritten keeps its row with
// the parent link cleared, and its full-text row stays.
TEST(PageWriter, ChildInAnotherPageLosesItsParent) {
  WikiFixture fx;
  index_all(fx, kAnchoredPages);
  fx.exec(
      "INSERT INTO blocks (id, page_id, parent_id, position, depth, kind, content, src_line, created_at, "
      "updated_at) VALUES ('b-Foreign1', 'pages/b.md', 'b-PageA001', 9, 1, 'paragraph', 'foreign child', 1, 0, 0)");
  index_all(fx, {{"pages/a.md", "# A again ^b-PageA001\n"}});
  EXPECT_EQ(fx.rows("SELECT parent_id FROM blocks WHERE id = 'b-Foreign1'"), (Rows{{"NULL"}}));
  EXPECT_EQ(fx.rows("SELECT content, page_title FROM fts WHERE block_id = 'b-Foreign1'"),
            (Rows{{"foreign child", "B"}}));
  EXPECT_EQ(fx.count("fts"), fx.count("blocks"));
}

TEST(Transaction, TakesTheWriteLockAtItsStart) {
  WikiFixture fx;
  auto first = fx.wiki().pool().checkout();
  auto second = fx.wiki().pool().checkout();
  ASSERT_TRUE(first && second);
  auto txn = sqlite::Transaction::begin(**first);
  ASSERT_TRUE(txn);
  (*second)->set_busy_timeout_ms(0);
  auto other = sqlite::Transaction::begin(**second);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text, "database is locked");
  (*second)->set_busy_timeout_ms(sqlite::kBusyTimeoutMs);
}

TEST(MultiRowInsert, SplitsRowsByTheParameterLimit) {
  WikiFixture fx;
  fx.exec("CREATE TABLE t (n INTEGER PRIMARY KEY, label TEXT NOT NULL)");
  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  const int old_limit = (*conn)->set_parameter_limit(5);  // two rows per statement
  {
    sqlite::MultiRowInsert insert(**conn, "INSERT INTO t (n, label)", 2);
    auto r = insert.run(5, [](sqlite::Statement& s, int first, size_t i) {
      return sqlite::bind_from(s, first, static_cast<int64_t>(10 - i), "row" + std::to_string(i));
    });
    ASSERT_TRUE(r) << r.error().message();
    // A failing row fails its statement; earlier statements stay.
    auto failing = insert.run(3, [](sqlite::Statement& s, int first, size_t i) {
      return sqlite::bind_from(s, first, static_cast<int64_t>(20 + i), i == 2 ? std::optional<std::string>() : "ok");
    });
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().text, "NOT NULL constraint failed: t.label");
  }
  (*conn)->set_parameter_limit(old_limit);
  EXPECT_EQ(
      fx.rows("SELECT n, label FROM t ORDER BY rowid DESC"),
      (Rows{{"21", "ok"}, {"20", "ok"}, {"10", "row0"}, {"9", "row1"}, {"8", "row2"}, {"7", "row3"}, {"6", "row4"}}));
}

TEST(PlannerStats, TakenOnceReferencesExistAndAgainWhenTheyGrow) {
  WikiFixture fx;
  auto conn = fx.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(refresh_ref_statistics(**conn, StatsRefresh::IfMissing));
  EXPECT_EQ(fx.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), "0");

  fx.write("pages/a.md", "# A\n\n#a #b #c\n");
  ASSERT_TRUE(index_page_file(fx.wiki(), fx.path("pages/a.md")));
  ASSERT_TRUE(refresh_ref_statistics(**conn, StatsRefresh::IfMissing));
  EXPECT_EQ(fx.value("SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_refs_src'"), "3 3");

  fx.write("pages/b.md", "# B\n\n#a #b #c #d\n");
  ASSERT_TRUE(index_page_file(fx.wiki(), fx.path("pages/b.md")));
  ASSERT_TRUE(refresh_ref_statistics(**conn, StatsRefresh::IfMissing));  // present: left alone
  EXPECT_EQ(fx.value("SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_refs_src'"), "3 3");
  ASSERT_TRUE(refresh_ref_statistics(**conn, StatsRefresh::IfStale));  // 7 rows is more than twice 3
  EXPECT_EQ(fx.value("SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_refs_src'"), "7 4");
}

}  // namespace
}  // namespace core::index
