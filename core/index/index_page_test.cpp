/*
 * Drives index_page_file and remove_page against a real index in a temporary wiki and reads the
 * resulting rows back through SQL. A typical test writes a page, indexes it, changes the file or
 * the database by hand, indexes again and compares the rows as texts. Where a call must change
 * nothing, a snapshot taken before it is compared with one taken after it, so the order of those
 * steps matters. Tests share no state, since each builds its own fixture. Ids of blocks without an
 * anchor change whenever a page is rewritten, so tests find such blocks by content or line.
 */
#include "core/index/index_page.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "core/base/content_hash.h"
#include "core/index/indexing_test_util.h"
#include "core/test_support/worked_example.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

namespace fs = std::filesystem;
using test_util::Rows;
using test_util::WikiFixture;

using test_support::kWorkedExamplePage;

// For calls that must succeed. A failure is recorded without ending the test, and the default
// outcome (Unchanged with zero counts) is returned so that the caller's own comparison still runs.
// The error message is only built when the expectation fails, because a successful result has no
// error to read.
IndexOutcome index_ok(const WikiFixture& fx, std::string_view rel) {
  auto outcome = index_page_file(fx.wiki(), fx.path(rel));
  EXPECT_TRUE(outcome) << outcome.error().message();
  return outcome.value_or(IndexOutcome{});
}

IndexOutcome write_and_index(const WikiFixture& fx, std::string_view rel, std::string_view text) {
  fx.write(rel, text);
  return index_ok(fx, rel);
}

// Rebuilds the stored form of a file time, seconds times 10^9 plus the nanosecond part:
// 1'700'000'000 s and 5 ns give 1700000000000000005. The 64-bit type is needed because such values
// do not fit in 32 bits.
int64_t stat_mtime_ns(const fs::path& file) {
  struct stat st;
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

TEST(IndexPageFile, WorkedExamplePageWritesItsRows) {
  WikiFixture fx;
  // The clock is set before indexing so that indexed_at and the blocks' created_at and updated_at
  // can be compared with an exact number below.
  fx.set_time(1'700'000'000);
  EXPECT_EQ(write_and_index(fx, "pages/demo.md", kWorkedExamplePage), IndexOutcome::updated(9, 2));

  Rows page = fx.rows(
      "SELECT id, title, kind, frontmatter, size_bytes, content_hash, has_unanchored_blocks, parse_error, mtime_ns, "
      "indexed_at FROM pages");
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0][0], "pages/demo.md");
  EXPECT_EQ(page[0][1], "Demo");
  EXPECT_EQ(page[0][2], "page");
  // The front matter is stored as JSON with its keys in sorted order and no blanks, so this is a
  // comparison of exact text.
  EXPECT_EQ(page[0][3], R"({"tags":["a","b"],"title":"Demo"})");
  EXPECT_EQ(page[0][4], std::to_string(kWorkedExamplePage.size()));
  EXPECT_EQ(page[0][5], base::content_hash(kWorkedExamplePage));
  EXPECT_EQ(page[0][6], "1");
  EXPECT_EQ(page[0][7], "NULL");
  // The file's own time goes into mtime_ns, while the fixture's clock goes into indexed_at; the
  // two columns must not be mixed up.
  EXPECT_EQ(page[0][8], std::to_string(stat_mtime_ns(fx.path("pages/demo.md"))));
  EXPECT_EQ(page[0][9], "1700000000");

  // kind, level, content, parent's line, depth, position, line, language, media path
  EXPECT_EQ(fx.rows("SELECT b.kind, b.heading_level, b.content, p.src_line, b.depth, b.position, b.src_line, "
                    "b.code_lang, b.media_path FROM blocks b LEFT JOIN blocks p ON p.id = b.parent_id "
                    "ORDER BY b.src_line"),
            (Rows{
                {"heading", "1", "Intro", "NULL", "0", "0", "5", "NULL", "NULL"},
                {"paragraph", "NULL", "First paragraph with [[Other]] and #tag.", "5", "1", "0", "7", "NULL", "NULL"},
                {"heading", "2", "Details", "5", "1", "1", "9", "NULL", "NULL"},
                {"list_item", "NULL", "item one", "9", "2", "0", "11", "NULL", "NULL"},
                {"list_item", "NULL", "nested item", "11", "3", "0", "12", "NULL", "NULL"},
                {"list_item", "NULL", "item two", "9", "2", "1", "13", "NULL", "NULL"},
                {"quote", "NULL", "quoted text", "9", "2", "2", "15", "NULL", "NULL"},
                {"code", "NULL", "select 1;", "9", "2", "3", "17", "sql", "NULL"},
                {"heading", "1", "Second", "NULL", "0", "1", "21", "NULL", "NULL"},
            }));
  // Anchored blocks keep their anchors as ids; the others get fresh ids.
  Rows ids = fx.rows("SELECT id, page_id, created_at, updated_at FROM blocks ORDER BY src_line");
  ASSERT_EQ(ids.size(), 9u);
  EXPECT_EQ(ids[0][0], "b-Qx11Wz22");
  EXPECT_EQ(ids[7][0], "b-Km33Pr44");
  const std::regex id_form("b-[A-Za-z0-9]{8}");
  for (const auto& row : ids) {
    EXPECT_TRUE(std::regex_match(row[0], id_form)) << row[0];
    EXPECT_EQ(row[1], "pages/demo.md");
    EXPECT_EQ(row[2], "1700000000");
    EXPECT_EQ(row[3], "1700000000");
  }

  // Offsets count from the start of the block's content, not of the file: "First paragraph with "
  // is 21 characters long, and "[[Other]]" and " and " add 9 and 5, which puts the tag at 35. The
  // link is unresolved because no page Other is indexed, whereas a tag counts as resolved without
  // any target.
  EXPECT_EQ(fx.rows("SELECT b.content, r.target, r.kind, r.raw_text, r.src_offset, r.resolved FROM refs r "
                    "JOIN blocks b ON b.id = r.src_block ORDER BY r.id"),
            (Rows{{"First paragraph with [[Other]] and #tag.", "Other", "page_link", "[[Other]]", "21", "0"},
                  {"First paragraph with [[Other]] and #tag.", "tag", "tag", "#tag", "35", "1"}}));
  EXPECT_EQ(fx.rows("SELECT b.content, p.key, p.value FROM properties p JOIN blocks b ON b.id = p.block_id"),
            (Rows{{"Second", "status", "done"}}));
  EXPECT_EQ(fx.rows("SELECT f.content, f.page_id, f.page_title, f.tags FROM fts f JOIN blocks b ON b.id = f.block_id "
                    "ORDER BY b.src_line"),
            (Rows{{"Intro", "pages/demo.md", "Demo", ""},
                  {"First paragraph with [[Other]] and #tag.", "pages/demo.md", "Demo", "tag"},
                  {"Details", "pages/demo.md", "Demo", ""},
                  {"item one", "pages/demo.md", "Demo", ""},
                  {"nested item", "pages/demo.md", "Demo", ""},
                  {"item two", "pages/demo.md", "Demo", ""},
                  {"quoted text", "pages/demo.md", "Demo", ""},
                  {"select 1;", "pages/demo.md", "Demo", ""},
                  {"Second", "pages/demo.md", "Demo", ""}}));
  // The join above would hide full-text rows whose block no longer exists, so the bare count
  // proves there are none beyond the nine.
  EXPECT_EQ(fx.count("fts"), 9);
}

TEST(IndexPageFile, UnchangedContentIsNeitherParsedNorWritten) {
  WikiFixture fx;
  write_and_index(fx, "pages/a.md", "# A\n\nplain paragraph\n");
  const Rows before = fx.snapshot();
  // A new file time alone is no change: the content hash is the only test.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 5}};
  // UTIME_OMIT leaves the access time alone and only the modification time moves. The snapshot
  // holds mtime_ns, so its equality also shows that the stored file time is not refreshed when the
  // content hash matches.
  ASSERT_EQ(::utimensat(AT_FDCWD, fx.path("pages/a.md").c_str(), times, 0), 0);
  EXPECT_EQ(index_ok(fx, "pages/a.md"), IndexOutcome::unchanged());
  // Unanchored blocks would have new ids after a parse.
  EXPECT_EQ(fx.snapshot(), before);
}

TEST(IndexPageFile, MissingFileIsRemovedWhateverItsExtension) {
  WikiFixture fx;
  write_and_index(fx, "pages/a.md", "# A\n\n[[B]] and #t\n");
  write_and_index(fx, "pages/b.md", "# B\n\nsee [[A]]\n");
  fx.remove("pages/a.md");
  EXPECT_EQ(index_ok(fx, "pages/a.md"), IndexOutcome::deleted());
  EXPECT_EQ(fx.rows("SELECT id FROM pages"), (Rows{{"pages/b.md"}}));
  EXPECT_EQ(fx.rows("SELECT DISTINCT page_id FROM blocks UNION ALL SELECT DISTINCT page_id FROM fts"),
            (Rows{{"pages/b.md"}, {"pages/b.md"}}));
  // The link and the tag of the removed page are gone; the one reference left is the [[A]] written
  // in b.md.
  EXPECT_EQ(fx.count("refs"), 1);
  // Never indexed, or not a page file: gone is gone.
  EXPECT_EQ(index_ok(fx, "pages/never.md"), IndexOutcome::deleted());
  // The existence check comes before the extension check, so even a .txt path reports Deleted when
  // nothing is there.
  EXPECT_EQ(index_ok(fx, "pages/gone.txt"), IndexOutcome::deleted());
  EXPECT_EQ(fx.count("pages"), 1);
}

TEST(IndexPageFile, OtherFilesAreLeftAlone) {
  WikiFixture fx;
  fx.write("pages/notes.txt", "# Notes\n");
  // The row is planted by hand with a title and a hash that indexing would not produce. If the
  // .txt file were indexed or its page removed, the query below would show it.
  fx.exec(
      "INSERT INTO pages (id, title, mtime_ns, size_bytes, content_hash, indexed_at) "
      "VALUES ('pages/notes.txt', 'old', 0, 0, 'x', 0)");
  EXPECT_EQ(index_ok(fx, "pages/notes.txt"), IndexOutcome::unchanged());
  EXPECT_EQ(fx.rows("SELECT id, title FROM pages"), (Rows{{"pages/notes.txt", "old"}}));

  test_support::TempDir elsewhere;
  elsewhere.write("x.md", "# X\n");
  auto outside = index_page_file(fx.wiki(), elsewhere / "x.md");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, base::WikiError::Kind::OutsideRoot);

  // A folder named like a page exists and has the right extension, so it passes the earlier checks
  // and fails only when its content is read.
  fs::create_directories(fx.path("pages/folder.md"));
  auto folder = index_page_file(fx.wiki(), fx.path("pages/folder.md"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, base::WikiError::Kind::Io);
  EXPECT_EQ(fx.count("pages"), 1);
}

// Mended: a page whose file cannot be examined for a reason other than its
// absence was removed with its provenance; now the failure is reported and
// the page stays.
TEST(IndexPageFile, FileThatCannotBeExaminedKeepsItsPage) {
  WikiFixture fx;
  write_and_index(fx, "pages/loop.md", "# Loop ^b-Loop0001\n");
  // Provenance is the part that no new indexing could restore from the page text, so its survival
  // is what the test is really about.
  fx.exec(
      "INSERT INTO block_meta (block_id, source, verification, created_at) "
      "VALUES ('b-Loop0001', 'user_created', 'approved', 1)");
  fx.remove("pages/loop.md");
  // The relative target is looked up in the link's own folder, so the link points to itself. That
  // makes the file neither present nor absent: the examination itself fails, which must not be
  // taken for a deletion.
  fs::create_symlink("loop.md", fx.path("pages/loop.md"));  // stat fails with ELOOP

  auto outcome = index_page_file(fx.wiki(), fx.path("pages/loop.md"));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, base::WikiError::Kind::Io);
  EXPECT_EQ(fx.rows("SELECT id FROM pages"), (Rows{{"pages/loop.md"}}));
  EXPECT_EQ(fx.rows("SELECT block_id, verification FROM block_meta"), (Rows{{"b-Loop0001", "approved"}}));
}

TEST(IndexPageFile, TitleFallsBackToTheFileStem) {
  WikiFixture fx;
  write_and_index(fx, "pages/notes.md", "plain text\n");
  write_and_index(fx, "daily/2024-05-01.MD", "---\ntitle: ''\n---\n# Heading\n");
  write_and_index(fx, "top.md", "# Top Title\n");
  write_and_index(fx, "other/x.md", "---\ntitle: Given\n---\n# Heading\n");
  // A title given in the front matter wins over a heading, and a heading wins over the file stem.
  // The daily page has an empty title and still ends up with its stem, not with its heading. The
  // kind follows the top folder, so top.md and other/x.md have none.
  EXPECT_EQ(fx.rows("SELECT id, title, kind FROM pages ORDER BY id"),
            (Rows{{"daily/2024-05-01.MD", "2024-05-01", "daily"},
                  {"other/x.md", "Given", "NULL"},
                  {"pages/notes.md", "notes", "page"},
                  {"top.md", "Top Title", "NULL"}}));
  // Lower-case "null" is the JSON text stored for a page without front matter; an SQL NULL would
  // be read back as "NULL".
  EXPECT_EQ(fx.rows("SELECT frontmatter FROM pages WHERE id = 'pages/notes.md'"), (Rows{{"null"}}));
}

TEST(IndexPageFile, FileTimeIsTheStatTimeInNanoseconds) {
  WikiFixture fx;
  fx.write("pages/a.md", "# A\n");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, fx.path("pages/a.md").c_str(), times, 0), 0);
  fx.write("pages/old.md", "# Old\n");
  // A time 100 seconds before 1970 would be negative; the expected stored value is 0, not
  // -100000000000.
  struct timespec before_epoch[2] = {{0, UTIME_OMIT}, {-100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, fx.path("pages/old.md").c_str(), before_epoch, 0), 0);
  index_ok(fx, "pages/a.md");
  index_ok(fx, "pages/old.md");
  EXPECT_EQ(fx.rows("SELECT id, mtime_ns FROM pages ORDER BY id"),
            (Rows{{"pages/a.md", "1700000000123456789"}, {"pages/old.md", "0"}}));
}

TEST(IndexPageFile, ProvenanceSurvivesOnlyForAnchoredBlocks) {
  WikiFixture fx;
  write_and_index(fx, "pages/p.md", "# Kept ^b-Kept0001\n\nloose paragraph\n");
  const std::string loose = fx.value("SELECT id FROM blocks WHERE content = 'loose paragraph'");
  // Both blocks get the same rows, so the anchor is the only thing that can explain why one keeps
  // its provenance and the other does not.
  for (const std::string& id : {std::string("b-Kept0001"), loose}) {
    fx.exec(
        "INSERT INTO block_meta (block_id, source, source_doc, model_id, confidence, verification, reviewed_by, "
        "reviewed_at, created_at) VALUES (?1, 'llm_generated', 'doc.pdf', 'm1', 0.5, 'approved', 'ann', 9, 3)",
        {id});
    fx.exec(
        "INSERT INTO review_history (block_id, to_verification, reviewed_at, created_at) VALUES (?1, 'approved', "
        "9, 9)",
        {id});
    fx.exec("INSERT INTO properties (block_id, key, value) VALUES (?1, 'review_note', 'ok')", {id});
  }

  // The heading's text is unchanged but the paragraph differs, so the content hash changes and the
  // whole page is rewritten. Without that change the call would stop at Unchanged and prove
  // nothing.
  EXPECT_EQ(write_and_index(fx, "pages/p.md", "# Kept ^b-Kept0001\n\nloose paragraph, edited\n"),
            IndexOutcome::updated(2, 0));
  EXPECT_EQ(
      fx.rows("SELECT block_id, source, source_doc, source_locator, model_id, confidence, verification, "
              "agent_session_id, reviewed_by, reviewed_at, created_at FROM block_meta"),
      (Rows{{"b-Kept0001", "llm_generated", "doc.pdf", "NULL", "m1", "0.5", "approved", "NULL", "ann", "9", "3"}}));
  // Review history and properties that the page text does not hold go.
  EXPECT_EQ(fx.count("review_history"), 0);
  EXPECT_EQ(fx.count("properties"), 0);
}

TEST(IndexPageFile, FullTextRowsCarryTheirBlocksTags) {
  WikiFixture fx;
  write_and_index(fx, "pages/t.md", "# T\n\none #a\n\ntwo #a and #b/c\n\nnone here\n");
  // A block's tags are joined by one blank and keep their nested form, so "#a and #b/c" becomes "a
  // b/c". A block without tags holds an empty text, not NULL.
  EXPECT_EQ(fx.rows("SELECT f.content, f.tags FROM fts f JOIN blocks b ON b.id = f.block_id ORDER BY b.src_line"),
            (Rows{{"T", ""}, {"one #a", "a"}, {"two #a and #b/c", "a b/c"}, {"none here", ""}}));
  // The page's new title reaches every full-text row.
  write_and_index(fx, "pages/t.md", "# Renamed\n\none #a\n");
  EXPECT_EQ(fx.rows("SELECT content, page_title, tags FROM fts ORDER BY rowid"),
            (Rows{{"Renamed", "Renamed", ""}, {"one #a", "Renamed", "a"}}));
}

TEST(IndexPageFile, LinksResolveWhileTheirTargetIsIndexed) {
  WikiFixture fx;
  write_and_index(fx, "pages/a.md", "# A\n\nsee [[B]]\n");
  EXPECT_EQ(fx.value("SELECT resolved FROM refs"), "0");
  // The new page's title is Bee, so [[B]] is matched through its file name. Only B.md is indexed
  // here, yet the flag in a.md's row changes: writing one page must also decide the references of
  // other pages.
  write_and_index(fx, "pages/B.md", "# Bee\n");
  EXPECT_EQ(fx.value("SELECT resolved FROM refs"), "1");
  fx.remove("pages/B.md");
  EXPECT_EQ(index_ok(fx, "pages/B.md"), IndexOutcome::deleted());
  EXPECT_EQ(fx.value("SELECT resolved FROM refs"), "0");
}

TEST(IndexPageFile, CountsIncludeTheMediaReferenceOfAnImage) {
  WikiFixture fx;
  // Two blocks, the image and the paragraph, but three references, because the image's path is
  // counted along with the link and the tag. The second block starts its offsets again at 0, so
  // "#t" after "[[X]] " is at 6.
  EXPECT_EQ(write_and_index(fx, "pages/img.md", "![cat](img/cat.png)\n\n[[X]] #t\n"), IndexOutcome::updated(2, 3));
  EXPECT_EQ(fx.rows("SELECT kind, target, raw_text, src_offset, resolved FROM refs ORDER BY id"),
            (Rows{{"media", "img/cat.png", "img/cat.png", "0", "1"},
                  {"page_link", "X", "[[X]]", "0", "0"},
                  {"tag", "t", "#t", "6", "1"}}));
}

// A failure in the middle of the rewrite leaves every row as it was,
// resolved flags included.
TEST(IndexPageFile, FailedRewriteLeavesThePageAsItWas) {
  WikiFixture fx;
  write_and_index(fx, "pages/a.md", "# A ^b-Aaaa0001\n\nto [[B]]\n");
  write_and_index(fx, "pages/b.md", "# B\n\nback to [[A]] #x\n");
  const Rows before = fx.snapshot();
  // The trigger is part of the database schema, not of one connection, so it also acts on the
  // pooled connection that the indexing call checks out. It lets earlier blocks in and aborts at
  // one particular block, which puts the failure inside the rewrite.
  fx.exec(
      "CREATE TRIGGER refuse_third BEFORE INSERT ON blocks WHEN new.content = 'third' "
      "BEGIN SELECT RAISE(ABORT, 'third block refused'); END");

  fx.write("pages/b.md", "# B\n\nsecond\n\nthird\n\nfourth [[Nowhere]]\n");
  auto outcome = index_page_file(fx.wiki(), fx.path("pages/b.md"));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, base::WikiError::Kind::Sql);
  EXPECT_EQ(outcome.error().text, "third block refused");
  EXPECT_EQ(fx.snapshot(), before);

  fx.exec("DROP TRIGGER refuse_third");
  // The file has not changed since the failed call. Getting Updated and not Unchanged shows that
  // the new content hash was rolled back together with the rows.
  EXPECT_EQ(index_ok(fx, "pages/b.md"), IndexOutcome::updated(4, 1));
}

// Kept as the rest of the system expects: a page that writes an anchor held
// by another page, or twice, fails to index and keeps its old rows.
TEST(IndexPageFile, AnchorHeldElsewhereFailsThePage) {
  WikiFixture fx;
  write_and_index(fx, "pages/a.md", "# A ^b-Same0001\n");
  write_and_index(fx, "pages/b.md", "# B\n");
  const Rows before = fx.snapshot();
  // The first text takes an anchor that belongs to a.md; the second uses one anchor for two of its
  // own blocks. Both break the uniqueness of block ids across the wiki and must give the same
  // error.
  for (std::string_view text : {"# B ^b-Same0001\n", "# B ^b-Twice001\n\nagain ^b-Twice001\n"}) {
    fx.write("pages/b.md", text);
    auto outcome = index_page_file(fx.wiki(), fx.path("pages/b.md"));
    ASSERT_FALSE(outcome) << text;
    EXPECT_EQ(outcome.error().kind, base::WikiError::Kind::Sql);
    EXPECT_EQ(outcome.error().text, "UNIQUE constraint failed: blocks.id");
    EXPECT_EQ(fx.snapshot(), before);
  }
  // The page's own anchors are no conflict.
  EXPECT_EQ(write_and_index(fx, "pages/a.md", "# A again ^b-Same0001\n"), IndexOutcome::updated(1, 0));
}

TEST(RemovePage, RemovesRowsAndDecidesFlagsAgain) {
  WikiFixture fx;
  write_and_index(fx, "pages/a.md", "# A\n\n[[B]]\n");
  write_and_index(fx, "pages/b.md", "# B\n");
  ASSERT_EQ(fx.value("SELECT resolved FROM refs"), "1");
  ASSERT_TRUE(remove_page(fx.wiki(), fx.path("pages/b.md")));  // the file is still there
  EXPECT_EQ(fx.rows("SELECT id FROM pages"), (Rows{{"pages/a.md"}}));
  EXPECT_EQ(fx.value("SELECT resolved FROM refs"), "0");
  EXPECT_TRUE(remove_page(fx.wiki(), fx.path("pages/none.md")));
  test_support::TempDir elsewhere;
  // No x.md was written there, so the refusal rests on the path alone and does not need the file
  // to exist.
  auto outside = remove_page(fx.wiki(), elsewhere / "x.md");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, base::WikiError::Kind::OutsideRoot);
}

}  // namespace
}  // namespace core::index
