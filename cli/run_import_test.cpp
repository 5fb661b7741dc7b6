#include "cli/run_import.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "cli/import_provenance.h"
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
