/*
 * Runs the pipeline over real files in a temporary folder and takes the results by index from 0
 * upward, as its consumer would. Each test builds the file list and the map of stored hashes
 * first, then constructs a pipeline from them and calls take(). Between them the tests check that
 * kinds and order do not depend on the thread count, that peak parse memory respects the budget,
 * and that a pipeline can be destroyed with results still waiting.
 */
#include "core/index/prepare_pipeline.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/base/content_hash.h"
#include "core/test_support/temp_dir.h"

namespace core::index {
namespace {

namespace fs = std::filesystem;
using Kind = PreparedFile::Kind;

TEST(PreparePipeline, PreparesEveryFileAndHandsThemOutInOrder) {
  test_support::TempDir tmp;
  std::vector<WalkedFile> files;
  std::unordered_map<std::string, std::string> stored;
  std::vector<Kind> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string id = "p" + std::to_string(i) + ".md";
    const std::string text = "# Page " + std::to_string(i) + "\n";
    files.push_back({tmp / id, id});
    // The four outcomes alternate, ten files each, so a result handed out one place early or late
    // shows up as a wrong kind. A shift by four keeps the kind, but the title check on changed
    // files catches it.
    switch (i % 4) {
      case 0:  // unchanged
        tmp.write(id, text);
        stored[id] = base::content_hash(text);
        expected.push_back(Kind::Unchanged);
        break;
      case 1:  // changed
        tmp.write(id, text);
        stored[id] = "old";
        expected.push_back(Kind::Changed);
        break;
      case 2:  // gone
        // Nothing is written here, so the listed path does not exist when the pipeline reaches it.
        expected.push_back(Kind::Gone);
        break;
      default:  // cannot be read: a folder
        fs::create_directories(tmp / id);
        expected.push_back(Kind::Failed);
    }
  }
  for (size_t threads : {1u, 3u, 16u}) {
    PreparePipeline pipeline(files, stored, threads, 2);
    for (size_t i = 0; i < files.size(); ++i) {
      PreparedFile prepared = pipeline.take(i);
      ASSERT_EQ(prepared.kind, expected[i]) << "file " << i << " with " << threads << " threads";
      if (prepared.kind == Kind::Changed) {
        EXPECT_EQ(prepared.rows.id, files[i].page_id);
        EXPECT_EQ(prepared.rows.title, "Page " + std::to_string(i));
        EXPECT_EQ(prepared.rows.content_hash, base::content_hash("# Page " + std::to_string(i) + "\n"));
      }
      if (prepared.kind == Kind::Failed) {
        EXPECT_EQ(prepared.error.kind, base::WikiError::Kind::Io);
      }
    }
  }
}

// The pages parsed or waiting to be taken never hold more than the budget
// of parse memory, except one page whose bound passes it, held alone.
TEST(PreparePipeline, HoldsAtMostTheBudgetOfPageText) {
  test_support::TempDir tmp;
  std::vector<WalkedFile> files;
  for (int i = 0; i < 60; ++i) {
    const std::string id = "p" + std::to_string(i) + ".md";
    tmp.write(id, std::string(i == 30 ? 1 << 20 : 64 << 10, 'x'));
    files.push_back({tmp / id, id});
  }
  // With no stored hashes every page counts as changed, so each one is parsed and uses the budget.
  const std::unordered_map<std::string, std::string> stored;
  const uint64_t small_bound = parser::parse_memory_limit(64 << 10);
  const uint64_t large_bound = parser::parse_memory_limit(1 << 20);
  // The multiplication comes first, giving two and a half small bounds: two small pages fit
  // together, a third does not. The second budget fits exactly one.
  for (const uint64_t budget : {small_bound * 5 / 2, small_bound}) {
    PreparePipeline pipeline(files, stored, 8, 64, budget);
    for (size_t i = 0; i < files.size(); ++i) ASSERT_EQ(pipeline.take(i).kind, Kind::Changed) << i;
    EXPECT_EQ(pipeline.peak_parse_bytes(), large_bound) << budget;  // the large page, alone
  }
  // Files 0 to 29 leave out the large page at index 30, whose bound would otherwise set the peak.
  // The check is an upper limit because thread timing may keep two pages from overlapping.
  std::vector<WalkedFile> small(files.begin(), files.begin() + 30);
  PreparePipeline pipeline(small, stored, 8, 64, small_bound * 5 / 2);
  for (size_t i = 0; i < small.size(); ++i) ASSERT_EQ(pipeline.take(i).kind, Kind::Changed) << i;
  EXPECT_LE(pipeline.peak_parse_bytes(), 2 * small_bound);
}

TEST(PreparePipeline, StopsEarlyWithoutWaitingForTheRest) {
  test_support::TempDir tmp;
  std::vector<WalkedFile> files;
  for (int i = 0; i < 100; ++i) {
    const std::string id = "p" + std::to_string(i) + ".md";
    tmp.write(id, "text\n");
    files.push_back({tmp / id, id});
  }
  const std::unordered_map<std::string, std::string> stored;
  PreparePipeline pipeline(files, stored, 4, 4);
  EXPECT_EQ(pipeline.take(0).kind, Kind::Changed);
  // The pipeline goes out of scope with 99 files not taken.
}

}  // namespace
}  // namespace core::index
