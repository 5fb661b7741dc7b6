#include "cli/run_import.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "cli/import_provenance.h"
#include "core/index/index_page.h"
#include "core/index/temp_index_test_util.h"
#include "core/test_support/scoped_env.h"
#include "core/test_support/temp_dir.h"

namespace cli {
namespace {

using core::index::test_util::StarvedIndex;
using core::index::test_util::TempIndex;
using core::test_support::ScopedEnv;
using core::test_support::TempDir;

ImportClock fixed_clock(std::string stamp = "20240315_142501", int64_t utc = 1710509101) {
  return {[stamp] { return stamp; }, [utc] { return utc; }};
}

class ImportIntoWiki : public ::testing::Test {
 protected:
  ImportIntoWiki() { env_.set("PATH", (sources_ / "no-programs").string()); }  // no converter

  std::filesystem::path source(std::string_view rel, std::string_view bytes) {
    sources_.write(rel, bytes);
    return sources_ / rel;
  }
  CliResult<ImportResult> import(const std::filesystem::path& path) {
    return import_into_wiki(index_.wiki(), path, fixed_clock());
  }
  std::string read(std::string_view rel) const {
    std::ifstream in(index_.root() / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScopedEnv env_;
  TempDir sources_;
  TempIndex index_;
};

TEST_F(ImportIntoWiki, SameNameInTheSameSecondTakesTheNextFreeName) {
  auto first = import(source("a/report.txt", "first report\n"));
  auto second = import(source("b/report.txt", "second report\n"));
  auto third = import(source("c/report.txt", "third report\n"));
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->raw_path, "raw/20240315_142501_report.txt");
  EXPECT_EQ(first->extracted_path, "raw/20240315_142501_report.txt.md");
  EXPECT_EQ(first->page_id, "raw/20240315_142501_report.txt.md");
  EXPECT_FALSE(first->duplicate);
  EXPECT_EQ(first->blocks, 3u);
  EXPECT_EQ(first->title_guess, "Extracted from report.txt");
  EXPECT_EQ(second->raw_path, "raw/20240315_142501_2_report.txt");
  EXPECT_EQ(second->page_id, "raw/20240315_142501_2_report.txt.md");
  EXPECT_EQ(third->raw_path, "raw/20240315_142501_3_report.txt");

  // Each keeps its own copy and page; the earlier ones are untouched.
  EXPECT_EQ(read("raw/20240315_142501_report.txt"), "first report\n");
  EXPECT_EQ(read("raw/20240315_142501_2_report.txt"), "second report\n");
  EXPECT_NE(read("raw/20240315_142501_report.txt.md").find("\nsource:: 20240315_142501_report.txt\n"),
            std::string::npos);
  EXPECT_NE(read("raw/20240315_142501_2_report.txt.md").find("\nsource:: 20240315_142501_2_report.txt\n"),
            std::string::npos);
  EXPECT_TRUE(read("raw/20240315_142501_report.txt.md").ends_with("first report\n"));

  // Each has its own row: importing the first content again finds the first copy.
  auto again = import(source("d/renamed.txt", "first report\n"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->duplicate);
  EXPECT_EQ(again->raw_path, "raw/20240315_142501_report.txt");
}

// Mended: re-importing an edited Markdown note that keeps its anchor failed
// with SQLite's UNIQUE-constraint text after the raw copy and its row were
// written, and a retry then reported a duplicate with nothing indexed. The
// note is checked before its raw copy is made: refused with the reason,
// nothing left behind, the retry refused the same way.
TEST_F(ImportIntoWiki, AMarkdownNoteTheIndexCannotTakeLeavesNothingBehind) {
  ASSERT_TRUE(import(source("notes.md", "# Note ^b-Note0001\n")));
  const std::string refused =
      "other: cannot write raw/20240315_142501_2_notes.md: anchor b-Note0001 already belongs to "
      "raw/20240315_142501_notes.md";
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto edited = import(source("notes.md", "# Note ^b-Note0001\n\nEdited.\n"));
    ASSERT_FALSE(edited) << attempt;
    EXPECT_EQ(edited.error().joined(), refused);
    EXPECT_FALSE(std::filesystem::exists(index_.root() / "raw/20240315_142501_2_notes.md"));
  }
  auto conn = index_.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  auto rows = (*conn)->prepare("SELECT COUNT(*) FROM raw_imports");
  ASSERT_TRUE(rows && rows->step());
  EXPECT_EQ(rows->column_int64(0), 1);
}

// Issue of the extracted page: when the index cannot take it, it is refused
// before it is written, with the reason; the raw copy and its row stay, and a
// retry extracts again and fails the same way, never a success without a
// page. A duplicate whose page the index lost is indexed again.
TEST_F(ImportIntoWiki, AnExtractedPageTheIndexCannotTakeIsRefusedAtEveryTry) {
  ASSERT_TRUE(import(source("notes.md", "# Note ^b-Note0001\n")));
  const std::string refused =
      "other: cannot write raw/20240315_142501_copy.txt.md: anchor b-Note0001 already belongs to "
      "raw/20240315_142501_notes.md";
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto copied = import(source("copy.txt", "pasted ^b-Note0001\n"));
    ASSERT_FALSE(copied) << attempt;
    EXPECT_EQ(copied.error().joined(), refused);
    EXPECT_FALSE(std::filesystem::exists(index_.root() / "raw/20240315_142501_copy.txt.md"));
  }
  EXPECT_EQ(read("raw/20240315_142501_copy.txt"), "pasted ^b-Note0001\n");

  // The note's rows lost (as an interrupted import of an older version left
  // them): the duplicate indexes the note again.
  ASSERT_TRUE(core::index::remove_page(index_.wiki(), index_.root() / "raw/20240315_142501_notes.md"));
  auto again = import(source("notes.md", "# Note ^b-Note0001\n"));
  ASSERT_TRUE(again) << again.error().joined();
  EXPECT_TRUE(again->duplicate);
  EXPECT_EQ(again->page_id, "raw/20240315_142501_notes.md");
  EXPECT_EQ(again->blocks, 1u);
}

TEST_F(ImportIntoWiki, RowHoldsTheCanonicalSourceAndTheUtcTime) {
  auto path = source("docs/notes.md", "# Notes\n");
  ASSERT_TRUE(import(sources_.path() / "docs/../docs/./notes.md"));
  auto conn = index_.wiki().pool().checkout();
  ASSERT_TRUE(conn);
  auto stmt = (*conn)->prepare("SELECT raw_path, source_path, content_hash, imported_at FROM raw_imports");
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(stmt->column_text(0), "raw/20240315_142501_notes.md");
  EXPECT_EQ(stmt->column_text(1), std::filesystem::canonical(path).string());
  EXPECT_EQ(stmt->column_text(2).size(), 64u);
  EXPECT_EQ(stmt->column_int64(3), 1710509101);
}

TEST_F(ImportIntoWiki, InvalidFileName) {
  auto got = import(source("bad-\xFF.txt", "x"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().joined(), "invalid file name");
}

TEST_F(ImportIntoWiki, IndexFailuresEndTheImport) {
  StarvedIndex starved;
  auto got = import_into_wiki(starved.wiki(), source("n.md", "# N\n"), fixed_clock());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().outermost(), "pool error: timed out waiting for connection");
}

TEST(ImportSummary, MissingPagesReadAsNothing) {
  TempIndex index;
  EXPECT_EQ(load_import_summary(index.wiki(), std::nullopt).blocks, 0u);
  ImportSummary none = load_import_summary(index.wiki(), "raw/none.md");
  EXPECT_EQ(none.blocks, 0u);
  EXPECT_EQ(none.title_guess, "");
  StarvedIndex starved;
  EXPECT_EQ(load_import_summary(starved.wiki(), "raw/none.md").title_guess, "");
}

TEST(ImportProvenance, UpdateFillsOnlyWhatIsMissing) {
  using core::records::BlockMetaUpdate;
  using core::records::Provenance;
  const std::string page = "raw/r.pdf.md";
  auto update = [](std::optional<std::string> doc, std::optional<std::string> locator,
                   std::optional<float> confidence) {
    BlockMetaUpdate u;
    u.source_doc = std::move(doc);
    u.source_locator = std::move(locator);
    u.confidence = confidence;
    return u;
  };
  BlockMetaUpdate fresh = update(page, "r.pdf line 7", 1.0f);
  fresh.source = Provenance::DirectExtract;
  struct Case {
    const char* what;
    ImportedBlockMeta block;
    std::string source_name;
    std::optional<BlockMetaUpdate> expected;
  };
  const Case cases[] = {
      {"no row", {7, false, {}, {}, {}}, "r.pdf", fresh},
      {"no row, name trimmed", {7, false, {}, {}, {}}, "  r.pdf\t", fresh},
      {"no row, blank name",
       {7, false, {}, {}, {}},
       " ",
       [&] {
         BlockMetaUpdate u = fresh;
         u.source_locator = "imported document line 7";
         return u;
       }()},
      {"blank doc: doc, and locator and confidence as missing",
       {7, true, " ", "kept", {}},
       "r.pdf",
       update(page, std::nullopt, 1.0f)},
      {"absent doc and locator", {7, true, {}, {}, 0.5}, "r.pdf", update(page, "r.pdf line 7", std::nullopt)},
      {"doc kept, blank locator", {7, true, "d", "", 0.5}, "r.pdf", update(std::nullopt, "r.pdf line 7", std::nullopt)},
      {"doc kept, no confidence", {7, true, "d", "l", {}}, "r.pdf", update(std::nullopt, std::nullopt, 1.0f)},
      {"complete", {7, true, "d", "l", 0.25}, "r.pdf", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(import_provenance_update(c.block, page, c.source_name), c.expected) << c.what;
}

}  // namespace
}  // namespace cli
