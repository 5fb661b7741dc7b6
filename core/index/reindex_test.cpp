#include "core/index/reindex.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/index_page.h"
#include "core/index/indexing_test_util.h"
#include "core/index/page_rows.h"

namespace core::index {
namespace {

namespace fs = std::filesystem;
using records::ReindexReport;
using test_util::LogCapture;
using test_util::Rows;
using test_util::WikiFixture;

ReindexReport counts(uint64_t scanned, uint64_t unchanged, uint64_t updated, uint64_t deleted, uint64_t errors,
                     uint64_t blocks, uint64_t refs) {
  return {scanned, unchanged, updated, deleted, errors, blocks, refs};
}

std::string text(const ReindexReport& r) {
  return "scanned=" + std::to_string(r.scanned) + " unchanged=" + std::to_string(r.unchanged) +
         " updated=" + std::to_string(r.updated) + " deleted=" + std::to_string(r.deleted) +
         " errors=" + std::to_string(r.errors) + " blocks=" + std::to_string(r.blocks) +
         " refs=" + std::to_string(r.refs);
}

ReindexReport sync(const WikiFixture& fx) {
  auto report = sync_index(fx.wiki());
  EXPECT_TRUE(report) << report.error().message();
  return report.value_or(ReindexReport{});
}

ReindexReport rebuild(const WikiFixture& fx) {
  auto report = rebuild_index(fx.wiki());
  EXPECT_TRUE(report) << report.error().message();
  return report.value_or(ReindexReport{});
}

TEST(Reindex, EmptyWikiCountsNothing) {
  WikiFixture fx;
  for (std::string_view folder : {"daily", "concepts", "sources", "pages", "raw"}) {
    fs::create_directories(fx.path(folder));
  }
  EXPECT_EQ(text(sync(fx)), text(counts(0, 0, 0, 0, 0, 0, 0)));
  EXPECT_EQ(text(rebuild(fx)), text(counts(0, 0, 0, 0, 0, 0, 0)));
}

TEST(Reindex, SyncIndexesChangesAndRemovesVanishedPages) {
  WikiFixture fx;
  fx.write("pages/a.MD", "# A\n\nsee [[b]] #t\n");
  fx.write("b.md", "# b\n");
  fx.write("c.markdown", "# C\n");
  fx.write("d.txt", "# D\n");
  fx.write(".index/x.md", "# X\n");
  fx.write(".Index/y.md", "# Y\n");
  EXPECT_EQ(text(sync(fx)), text(counts(3, 0, 3, 0, 0, 4, 2)));
  EXPECT_EQ(fx.rows("SELECT id FROM pages ORDER BY id"), (Rows{{".Index/y.md"}, {"b.md"}, {"pages/a.MD"}}));
  EXPECT_EQ(fx.rows("SELECT kind, resolved FROM refs ORDER BY id"), (Rows{{"page_link", "1"}, {"tag", "1"}}));

  // Nothing changed: nothing is written.
  const Rows before = fx.snapshot();
  EXPECT_EQ(text(sync(fx)), text(counts(3, 3, 0, 0, 0, 0, 0)));
  EXPECT_EQ(fx.snapshot(), before);

  // A vanished page goes; the links to it keep their flags until some page
  // is written again.
  fx.remove("b.md");
  EXPECT_EQ(text(sync(fx)), text(counts(2, 2, 0, 1, 0, 0, 0)));
  EXPECT_EQ(fx.rows("SELECT id FROM pages ORDER BY id"), (Rows{{".Index/y.md"}, {"pages/a.MD"}}));
  EXPECT_EQ(fx.value("SELECT resolved FROM refs WHERE kind = 'page_link'"), "1");
  fx.write(".Index/y.md", "# Y changed\n");
  fx.set_time(1'700'000'000);
  EXPECT_EQ(text(sync(fx)), text(counts(2, 1, 1, 0, 0, 1, 0)));
  EXPECT_EQ(fx.value("SELECT resolved FROM refs WHERE kind = 'page_link'"), "0");
  // The page written is stamped with the wiki's clock, the page kept is not.
  EXPECT_EQ(fx.rows("SELECT id, indexed_at = 1700000000 FROM pages ORDER BY id"),
            (Rows{{".Index/y.md", "1"}, {"pages/a.MD", "0"}}));
}

// Mended: the removal of vanished pages comes before the indexing, so that a
// renamed page that carries anchors is written on the first sync (its
// anchors are no longer held by the page under its old name).
TEST(Reindex, RenamedPageWithAnchorsIndexesOnTheFirstSync) {
  WikiFixture fx;
  fx.write("pages/old.md", "# Title ^b-Anch0001\n\nbody ^b-Anch0002\n");
  fx.write("pages/other.md", "# Other\n\n[[Title]] and ((b-Anch0001))\n");
  sync(fx);
  fs::rename(fx.path("pages/old.md"), fx.path("pages/new.md"));
  EXPECT_EQ(text(sync(fx)), text(counts(2, 1, 1, 1, 0, 2, 0)));
  EXPECT_EQ(fx.rows("SELECT id, page_id FROM blocks WHERE id LIKE 'b-Anch%' ORDER BY id"),
            (Rows{{"b-Anch0001", "pages/new.md"}, {"b-Anch0002", "pages/new.md"}}));
  // The page link resolves through the title; the block reference is keyed
  // by the page that holds it, and its block exists.
  EXPECT_EQ(fx.rows("SELECT kind, target, resolved FROM refs ORDER BY id"),
            (Rows{{"page_link", "Title", "1"}, {"block_ref", "pages/other.md#b-Anch0001", "1"}}));
}

// Kept: within one sync, pages are decided in walk order, as indexing them
// one after another would: the first to claim an anchor keeps it, a later
// page that repeats it fails, and a page that takes over an anchor still
// held by a page written after it fails too.
TEST(Reindex, RepeatedAnchorsFailInWalkOrder) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A ^b-Dupl0001\n");
  fx.write("pages/b.md", "# B ^b-Dupl0001\n");
  fx.write("pages/c.md", "# C ^b-Move0001\n");
  LogCapture log;
  EXPECT_EQ(text(sync(fx)), text(counts(3, 0, 2, 0, 1, 2, 0)));
  EXPECT_EQ(log.events(),
            (std::vector<std::string>{"warning: wiki upsert_page error for " + fx.path("pages/b.md").string() +
                                      ": sqlite error: UNIQUE constraint failed: blocks.id"}));
  EXPECT_EQ(fx.rows("SELECT id FROM pages ORDER BY id"), (Rows{{"pages/a.md"}, {"pages/c.md"}}));

  // The anchor moves from c to b: b comes first in the walk, while c still
  // holds it, so b fails and c is written without it.
  fx.write("pages/b.md", "# B ^b-Move0001\n");
  fx.write("pages/c.md", "# C\n");
  EXPECT_EQ(text(sync(fx)), text(counts(3, 1, 1, 0, 1, 1, 0)));
  EXPECT_EQ(fx.rows("SELECT page_id FROM blocks WHERE id = 'b-Move0001'"), Rows{});
  // The next sync writes b.
  EXPECT_EQ(text(sync(fx)), text(counts(3, 2, 1, 0, 0, 1, 0)));
  EXPECT_EQ(fx.rows("SELECT page_id FROM blocks WHERE id = 'b-Move0001'"), (Rows{{"pages/b.md"}}));
}

// Mended: a file that cannot be examined for a reason other than its absence
// counts as an error and keeps its page, and vanished pages still go.
TEST(Reindex, FileThatCannotBeReadKeepsItsPage) {
  WikiFixture fx;
  fx.write("pages/loop.md", "# Loop\n");
  fx.write("pages/gone.md", "# Gone\n");
  fx.write("pages/ok.md", "# Ok\n");
  sync(fx);
  fx.remove("pages/loop.md");
  fs::create_symlink("loop.md", fx.path("pages/loop.md"));
  fx.remove("pages/gone.md");
  LogCapture log;
  const ReindexReport report = sync(fx);
  EXPECT_EQ(text(report), text(counts(2, 1, 0, 1, 1, 0, 0)));
  EXPECT_EQ(report.scanned, report.unchanged + report.updated + report.errors);
  EXPECT_EQ(fx.rows("SELECT id FROM pages ORDER BY id"), (Rows{{"pages/loop.md"}, {"pages/ok.md"}}));
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0], "warning: wiki upsert_page error for " + fx.path("pages/loop.md").string() +
                                 ": io error: Too many levels of symbolic links (os error 40)");
}

// Lists folders from the file system, except the ones it is told to refuse.
class RefusingLister final : public FolderLister {
 public:
  explicit RefusingLister(std::vector<fs::path> refused) : refused_(std::move(refused)) {}
  tl::expected<std::vector<FolderEntry>, int> list(const fs::path& folder) const override {
    for (const fs::path& r : refused_) {
      if (folder == r) return tl::unexpected(EACCES);
    }
    return SystemFolderLister().list(folder);
  }

 private:
  std::vector<fs::path> refused_;
};

// Mended: the pages under a folder that cannot be read were taken for gone
// and deleted with their provenance; now the folder counts as an error and
// its pages stay.
TEST(Reindex, FolderThatCannotBeReadKeepsItsPages) {
  WikiFixture fx;
  fx.write("pages/locked/a.md", "# A ^b-Lock0001\n");
  fx.write("pages/locked/deep/b.md", "# B\n");
  fx.write("pages/open.md", "# Open\n");
  fx.write("pages/lockedness.md", "# Not under the folder\n");
  sync(fx);
  fx.exec(
      "INSERT INTO block_meta (block_id, source, verification, created_at) "
      "VALUES ('b-Lock0001', 'user_created', 'flagged', 1)");
  fx.remove("pages/lockedness.md");

  auto report = reindex_wiki(fx.wiki(), false, RefusingLister({fx.path("pages/locked")}));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(text(*report), text(counts(1, 1, 0, 1, 1, 0, 0)));
  EXPECT_EQ(fx.rows("SELECT id FROM pages ORDER BY id"),
            (Rows{{"pages/locked/a.md"}, {"pages/locked/deep/b.md"}, {"pages/open.md"}}));
  EXPECT_EQ(fx.count("block_meta"), 1);

  // An unreadable root keeps everything.
  auto root_refused = reindex_wiki(fx.wiki(), false, RefusingLister({fx.root()}));
  ASSERT_TRUE(root_refused);
  EXPECT_EQ(text(*root_refused), text(counts(0, 0, 0, 0, 1, 0, 0)));
  EXPECT_EQ(fx.count("pages"), 3);
}

// Kept: the full rebuild empties the page, block, reference, property and
// full-text tables, so provenance and review state are lost and every file
// counts as updated; other tables stay.
TEST(Reindex, FullRebuildStartsFromEmptyTables) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A ^b-Full0001\n\ntext [[B]] #t\n\nkey:: value\n");
  fx.write("pages/b.md", "# B\n");
  sync(fx);
  fx.exec(
      "INSERT INTO block_meta (block_id, source, verification, created_at) "
      "VALUES ('b-Full0001', 'user_created', 'approved', 1)");
  fx.exec(
      "INSERT INTO review_history (block_id, to_verification, reviewed_at, created_at) "
      "VALUES ('b-Full0001', 'approved', 1, 1)");
  fx.exec("INSERT INTO raw_imports (raw_path, source_path, content_hash, imported_at) VALUES ('r', 's', 'h', 1)");
  fx.exec(
      "INSERT INTO wiki_workflow_tasks (id, kind, status, title, plan_json, report_json, created_at, updated_at) "
      "VALUES ('t', 'ingest', 'completed', 'T', '{}', '{}', 1, 1)");
  fx.exec(
      "INSERT INTO pages (id, title, mtime_ns, size_bytes, content_hash, indexed_at) "
      "VALUES ('pages/stale.md', 'Stale', 0, 0, 'x', 0)");
  const std::string triggers_before =
      fx.value("SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'trigger'");

  EXPECT_EQ(text(rebuild(fx)), text(counts(2, 0, 2, 0, 0, 3, 2)));
  EXPECT_EQ(fx.count("block_meta"), 0);
  EXPECT_EQ(fx.count("review_history"), 0);
  EXPECT_EQ(fx.count("raw_imports"), 1);
  EXPECT_EQ(fx.count("wiki_workflow_tasks"), 1);
  EXPECT_EQ(fx.rows("SELECT id FROM pages ORDER BY id"), (Rows{{"pages/a.md"}, {"pages/b.md"}}));
  EXPECT_EQ(fx.count("fts"), 3);
  EXPECT_EQ(fx.count("properties"), 1);
  EXPECT_EQ(fx.rows("SELECT kind, resolved FROM refs ORDER BY id"), (Rows{{"page_link", "1"}, {"tag", "1"}}));
  EXPECT_EQ(fx.value("SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'trigger'"), triggers_before);
}

// Mended: the emptying runs in one transaction, so a failure leaves the
// index whole instead of half emptied.
TEST(Reindex, FailedEmptyingLeavesTheIndexWhole) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A\n\ntext [[B]] #t\n\nkey:: value\n");
  sync(fx);
  const Rows before = fx.snapshot();
  fx.exec("CREATE TRIGGER keep_pages BEFORE DELETE ON pages BEGIN SELECT RAISE(ABORT, 'pages are kept'); END");
  auto report = rebuild_index(fx.wiki());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind, base::WikiError::Kind::Sql);
  EXPECT_EQ(report.error().text, "pages are kept");
  EXPECT_EQ(fx.snapshot(), before);
}

// The emptying takes a quick path when the schema is the migrations' own
// and the plain deletes otherwise (here: when another trigger watches the
// pages); both leave the same rows, the same schema texts, foreign keys
// enforced, and reference ids counting on.
TEST(Reindex, FullRebuildGivesTheSameIndexOnEitherPath) {
  for (const bool extra_trigger : {false, true}) {
    SCOPED_TRACE(extra_trigger ? "plain deletes" : "quick path");
    WikiFixture fx;
    fx.write("pages/a.md", "# A ^b-Same0001\n\ntext [[B]] #t ^b-Same0002\n\nkey:: value\n");
    fx.write("pages/b.md", "# B ^b-Same0003\n\n- item [[A#^b-Same0002]] ^b-Same0004\n  - child #u ^b-Same0005\n");
    sync(fx);
    if (extra_trigger) fx.exec("CREATE TRIGGER watch_pages AFTER DELETE ON pages BEGIN SELECT 1; END");
    fx.exec(
        "INSERT INTO block_meta (block_id, source, verification, created_at) "
        "VALUES ('b-Same0002', 'user_created', 'approved', 1)");
    fx.exec(
        "INSERT INTO review_history (block_id, to_verification, reviewed_at, created_at) "
        "VALUES ('b-Same0002', 'approved', 1, 1)");
    // Every row but the pages' indexing times, which may differ.
    auto snapshot = [&fx] {
      Rows all = fx.snapshot();
      for (std::vector<std::string>& row : all) {
        if (row[0] == "page") row.pop_back();
      }
      return all;
    };
    const Rows synced = snapshot();
    const Rows schema = fx.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    // The order in which the planner meets each table's indexes, and their
    // statistics (the rebuild builds the secondary indexes after its load).
    const std::string index_order =
        "SELECT t.name, i.seq, i.name FROM sqlite_master t JOIN pragma_index_list(t.name) i"
        " WHERE t.type = 'table' ORDER BY t.name, i.seq";
    const Rows indexes = fx.rows(index_order);
    const std::string stats_sql = "SELECT tbl, idx, stat FROM sqlite_stat1 ORDER BY tbl, idx";
    const Rows stats = fx.rows(stats_sql);
    ASSERT_FALSE(stats.empty());
    const std::string last_ref = fx.value("SELECT MAX(id) FROM refs");
    const std::string secure_delete = fx.value("PRAGMA secure_delete");

    EXPECT_EQ(text(rebuild(fx)), text(counts(2, 0, 2, 0, 0, 5, 4)));
    // The same rows but for provenance; the references are numbered on.
    Rows expected;
    for (std::vector<std::string> row : synced) {
      if (row[0] != "meta") expected.push_back(std::move(row));
    }
    EXPECT_EQ(snapshot(), expected);
    const Rows ids = fx.rows("SELECT id FROM refs ORDER BY id");
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(std::stoll(ids[0][0]), std::stoll(last_ref) + 1);
    EXPECT_EQ(fx.count("review_history"), 0);
    EXPECT_EQ(fx.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(fx.rows(index_order), indexes);
    EXPECT_EQ(fx.rows(stats_sql), stats);
    EXPECT_EQ(fx.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(fx.rows("SELECT block_id FROM fts WHERE fts MATCH 'child' ORDER BY rank"), (Rows{{"b-Same0005"}}));
    fx.exec("INSERT INTO fts (fts) VALUES ('integrity-check')");
    EXPECT_EQ(fx.value("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(fx.value("PRAGMA secure_delete"), secure_delete);  // FAST for the emptying only
  }
}

// Two file names that differ only in bytes that are not UTF-8 make one page
// id: in a rebuild the second replaces the rows the first wrote, in a later
// batch, with everything that hangs on them (that batch is not one of new
// pages only and keeps the foreign-key checks and cascades).
TEST(Reindex, RebuildReplacesAPageIdMetTwiceWithItsCascades) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A ^b-Twice001\n\nsee [[B]] #t\n");
  fx.write("pages/x\xff.md", "# X one ^b-Twice002\n\none [[A]] #one\n\nkey:: first\n");
  fx.write("pages/x\xfe.md", "# X two ^b-Twice003\n\ntwo [[A]] #two\n\nkey:: second\n");
  sync(fx);
  EXPECT_EQ(text(rebuild(fx)), text(counts(3, 0, 3, 0, 0, 6, 6)));

  const std::string id = "pages/x\xEF\xBF\xBD.md";
  EXPECT_EQ(fx.rows("SELECT id FROM pages ORDER BY id"), (Rows{{"pages/a.md"}, {id}}));
  // The page holds the blocks of the file written last and nothing of the other.
  const std::string title = fx.value("SELECT title FROM pages WHERE id = '" + id + "'");
  const std::string which = title == "X one" ? "one" : "two";
  EXPECT_EQ(fx.rows("SELECT content FROM blocks WHERE page_id = '" + id + "' ORDER BY position"),
            (Rows{{"X " + which}, {which + " [[A]] #" + which}}));
  EXPECT_EQ(fx.rows("SELECT value FROM properties"), (Rows{{which == "one" ? "first" : "second"}}));
  EXPECT_EQ(fx.rows("SELECT tags FROM fts WHERE tags <> '' ORDER BY tags"), (Rows{{which}, {"t"}}));
  EXPECT_EQ(fx.value("SELECT COUNT(*) FROM blocks"), "4");
  EXPECT_EQ(fx.value("SELECT COUNT(*) FROM fts"), "4");
  EXPECT_EQ(fx.value("SELECT COUNT(*) FROM refs WHERE src_block NOT IN (SELECT id FROM blocks)"), "0");
  EXPECT_EQ(fx.value("SELECT COUNT(*) FROM properties WHERE block_id NOT IN (SELECT id FROM blocks)"), "0");
  EXPECT_EQ(fx.rows("PRAGMA foreign_key_check"), Rows{});
  EXPECT_EQ(fx.value("PRAGMA foreign_keys"), "1");
}

TEST(Reindex, FileVanishedDuringTheSyncCountsAsScannedOnly) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A\n");
  sync(fx);
  // The walk lists a file that is gone when it is read.
  class GhostLister final : public FolderLister {
   public:
    explicit GhostLister(fs::path pages) : pages_(std::move(pages)) {}
    tl::expected<std::vector<FolderEntry>, int> list(const fs::path& folder) const override {
      auto entries = SystemFolderLister().list(folder);
      if (entries && folder == pages_) entries->push_back({"ghost.md", EntryKind::File});
      return entries;
    }

   private:
    fs::path pages_;
  };
  fx.exec(
      "INSERT INTO pages (id, title, mtime_ns, size_bytes, content_hash, indexed_at) "
      "VALUES ('pages/ghost.md', 'Ghost', 0, 0, 'x', 0)");
  auto report = reindex_wiki(fx.wiki(), false, GhostLister(fx.path("pages")));
  ASSERT_TRUE(report);
  EXPECT_EQ(text(*report), text(counts(2, 1, 0, 0, 0, 0, 0)));
  EXPECT_EQ(fx.rows("SELECT id FROM pages"), (Rows{{"pages/a.md"}}));
}

// The pages are counted and their failures reported in walk order although
// a batch is written on another thread while the next one is read: a page
// that cannot be read, late in the walk, is reported after a page of an
// early batch that could not be written.
TEST(Reindex, FailuresAreReportedInWalkOrderAcrossBatches) {
  WikiFixture fx;
  constexpr int kPages = 3200;
  for (int i = 0; i < kPages; ++i) fx.write("pages/p" + std::to_string(i) + ".md", "# P" + std::to_string(i) + "\n");
  const PageWalk walk = walk_page_files(fx.root(), SystemFolderLister());
  ASSERT_EQ(walk.files.size(), static_cast<size_t>(kPages));
  // The 4th page in walk order takes an anchor that the 2nd holds; the
  // 3,000th cannot be read.
  const WalkedFile& holder = walk.files[1];
  const WalkedFile& taker = walk.files[3];
  const WalkedFile& unreadable = walk.files[2999];
  fx.write(holder.page_id, "# Holder ^b-Order001\n");
  fx.write(taker.page_id, "# Taker ^b-Order001\n");
  fs::remove(unreadable.path);
  fs::create_symlink(unreadable.path.filename(), unreadable.path);

  LogCapture log;
  EXPECT_EQ(text(sync(fx)), text(counts(kPages, 0, kPages - 2, 0, 2, kPages - 2, 0)));
  const std::vector<std::string> events = log.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find(taker.path.string()), std::string::npos) << events[0];
  EXPECT_NE(events[1].find(unreadable.path.string()), std::string::npos) << events[1];
}

// A bulk load (a first sync, a rebuild) looks up only the block ids that
// its filter of the ids written so far may hold: an anchor that a page of an
// earlier batch holds is still found, and the taker fails alone.
TEST(Reindex, AnchorHeldByAnEarlierBatchFailsTheTaker) {
  WikiFixture fx;
  constexpr int kPages = 2000;
  for (int i = 0; i < kPages; ++i) fx.write("pages/p" + std::to_string(i) + ".md", "# P" + std::to_string(i) + "\n");
  const PageWalk walk = walk_page_files(fx.root(), SystemFolderLister());
  ASSERT_EQ(walk.files.size(), static_cast<size_t>(kPages));
  const WalkedFile& holder = walk.files[1];
  const WalkedFile& taker = walk.files[kPages - 1];  // a later batch
  fx.write(holder.page_id, "# Holder ^b-Batch001\n");
  fx.write(taker.page_id, "# Taker ^b-Batch001\n");
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "rebuild" : "first sync");
    LogCapture log;
    EXPECT_EQ(text(full ? rebuild(fx) : sync(fx)), text(counts(kPages, 0, kPages - 1, 0, 1, kPages - 1, 0)));
    const std::vector<std::string> events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(taker.path.string()), std::string::npos) << events[0];
    EXPECT_EQ(fx.rows("SELECT page_id FROM blocks WHERE id = 'b-Batch001'"), (Rows{{holder.page_id}}));
  }
}

// Block ids added to the filter are always found in it; others mostly not.
TEST(WrittenBlockIds, NeverMissesAnAddedId) {
  WrittenBlockIds written(10000);
  for (int i = 0; i < 10000; i += 2) written.add("b-" + std::to_string(i));
  int false_yes = 0;
  for (int i = 0; i < 10000; ++i) {
    const bool held = written.may_hold("b-" + std::to_string(i));
    if (i % 2 == 0) {
      EXPECT_TRUE(held) << i;
    } else if (held) {
      ++false_yes;
    }
  }
  EXPECT_LT(false_yes, 50);
}

TEST(Reindex, ManyPagesGoThroughSeveralBatches) {
  WikiFixture fx;
  constexpr int kPages = 2500;
  for (int i = 0; i < kPages; ++i) {
    fx.write("pages/p" + std::to_string(i) + ".md", "# Page " + std::to_string(i) + "\n\nlinks [[Page " +
                                                        std::to_string((i + 1) % kPages) + "]] #n" +
                                                        std::to_string(i % 7) + "\n");
  }
  EXPECT_EQ(text(sync(fx)), text(counts(kPages, 0, kPages, 0, 0, 2 * kPages, 2 * kPages)));
  EXPECT_EQ(fx.value("SELECT COUNT(*) FROM refs WHERE resolved = 1"), std::to_string(2 * kPages));
  EXPECT_EQ(fx.value("SELECT COUNT(*) FROM fts WHERE tags <> ''"), std::to_string(kPages));
  // The planner statistics let the full-text trigger find a block's tags by
  // the block, not by reading every tag reference.
  EXPECT_NE(fx.value("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'refs'"), "0");
  Rows plan = fx.rows("EXPLAIN QUERY PLAN SELECT target FROM refs WHERE src_block = 'x' AND kind = 'tag'");
  ASSERT_FALSE(plan.empty());
  EXPECT_NE(plan.back().back().find("idx_refs_src"), std::string::npos) << plan.back().back();
  EXPECT_EQ(text(rebuild(fx)), text(counts(kPages, 0, kPages, 0, 0, 2 * kPages, 2 * kPages)));
  EXPECT_EQ(fx.count("fts"), 2 * kPages);
}

}  // namespace
}  // namespace core::index
