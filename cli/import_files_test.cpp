#include "cli/import_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/content_hash.h"
#include "core/base/file_lock.h"
#include "core/base/utf8.h"
#include "core/test_support/temp_dir.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using core::test_support::TempDir;

// A wiki root with its raw and index folders, and sources beside it.
class RawCopy : public ::testing::Test {
 protected:
  RawCopy() {
    fs::create_directories(root() / "raw");
    fs::create_directories(root() / ".index");
  }
  fs::path root() const { return dir_ / "wiki"; }
  ImportSource source(std::string_view name, std::string_view bytes) const {
    dir_.write(std::string("src/") + std::string(name), bytes);
    auto opened = ImportSource::open(dir_ / (std::string("src/") + std::string(name)));
    EXPECT_TRUE(opened) << opened.error().joined();
    return std::move(*opened);
  }
  CliResult<std::string> copy(std::string_view stamp, std::string_view name, std::string_view bytes) const {
    ImportSource from = source(name, bytes);
    return create_raw_copy(root(), stamp, name, from, core::base::content_hash(bytes));
  }
  // The names in the raw folder, sorted.
  std::vector<std::string> raw_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root() / "raw")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

TEST_F(RawCopy, NeverReplacesAnExistingFile) {
  dir_.write("wiki/raw/20240315_142501_report.pdf", "earlier");
  dir_.write("wiki/raw/20240315_142501_2_report.pdf", "earlier too");
  auto name = copy("20240315_142501", "report.pdf", "new bytes");
  ASSERT_TRUE(name.has_value()) << name.error().joined();
  EXPECT_EQ(*name, "20240315_142501_3_report.pdf");
  EXPECT_EQ(dir_.read("wiki/raw/20240315_142501_report.pdf"), "earlier");
  EXPECT_EQ(dir_.read("wiki/raw/20240315_142501_2_report.pdf"), "earlier too");
  EXPECT_EQ(dir_.read("wiki/raw/" + *name), "new bytes");
  EXPECT_EQ(copy("20240315_142502", "report.pdf", "").value(), "20240315_142502_report.pdf");

  // A folder of the same name is taken like a file.
  fs::create_directories(root() / "raw" / "s_b.txt");
  EXPECT_EQ(copy("s", "b.txt", "x").value(), "s_2_b.txt");
  // No temporary file stays.
  EXPECT_EQ(raw_names(), (std::vector<std::string>{"20240315_142501_2_report.pdf", "20240315_142501_3_report.pdf",
                                                   "20240315_142501_report.pdf", "20240315_142502_report.pdf",
                                                   "s_2_b.txt", "s_b.txt"}));
}

TEST_F(RawCopy, FailuresNameTheCopy) {
  fs::remove_all(root() / "raw");
  auto failed = copy("s", "a.txt", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().joined(), "failed to copy " + (dir_ / "src/a.txt").string() + " to " +
                                         (root() / "raw/s_a.txt").string() +
                                         ": No such file or directory (os error 2)");

  // Bytes that no longer give the hash taken before: nothing is kept.
  fs::create_directories(root() / "raw");
  ImportSource changed = source("c.txt", "now");
  auto refused = create_raw_copy(root(), "s", "c.txt", changed, core::base::content_hash("then"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().joined(), "the source changed while it was imported: " + (dir_ / "src/c.txt").string());
  EXPECT_TRUE(raw_names().empty());
}

// Mended: a kill while the raw copy was written left a partial copy under
// its final name for good, and the next import made a second full copy
// beside it. The copy is whole under a temporary name before it gets its
// name, and the next import removes what a killed one left.
TEST_F(RawCopy, AKilledCopyLeavesNoPartialCopyAndItsTemporaryFileGoesNextTime) {
  const std::string bytes(3 << 20, 'b');
  ImportSource from = source("big.bin", bytes);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed at the last moment before the rename.
    set_raw_copy_hook_for_tests([](const fs::path&) { ::raise(SIGKILL); });
    (void)create_raw_copy(root(), "s", "big.bin", from, core::base::content_hash(bytes));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> left = raw_names();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".raw-import-")) << left[0];

  // While another import holds the shared lock (its copy under way), the
  // file is not touched.
  {
    auto writing = core::base::FileLock::acquire_shared(root() / ".index/raw-copy.lock");
    ASSERT_TRUE(writing);
    EXPECT_EQ(remove_stale_raw_copies(root()), 0u);
    EXPECT_EQ(raw_names(), left);
  }
  EXPECT_EQ(remove_stale_raw_copies(root()), 1u);
  auto again = create_raw_copy(root(), "s", "big.bin", from, core::base::content_hash(bytes));
  ASSERT_TRUE(again) << again.error().joined();
  EXPECT_EQ(raw_names(), std::vector<std::string>{"s_big.bin"});
  EXPECT_EQ(dir_.read("wiki/raw/s_big.bin"), bytes);
}

// Mended (long file names): a legal name of 241-255 bytes could not be
// imported, since the time stamp in front of it passed the 255-byte limit.
TEST(RawFileName, StaysWithinTheLimitKeepingTheExtension) {
  const std::string stamp = "20240315_142501";
  const std::string long_stem(246, 's');
  const std::string euro = "\xE2\x82\xAC";
  std::string multibyte;
  while (multibyte.size() + euro.size() <= 246) multibyte += euro;  // 246 bytes of 3-byte characters
  struct Case {
    std::string name;
    int attempt;
    std::string expected;
  };
  const Case cases[] = {
      {"report.pdf", 1, stamp + "_report.pdf"},
      {"report.pdf", 7, stamp + "_7_report.pdf"},
      {long_stem + ".pdf", 1, stamp + "_" + std::string(240 - 16 - 4, 's') + ".pdf"},
      {long_stem + ".pdf", 12, stamp + "_12_" + std::string(240 - 19 - 4, 's') + ".pdf"},
      {multibyte + ".md", 1, stamp + "_" + multibyte.substr(0, 219) + ".md"},
      {std::string(250, 'n'), 1, stamp + "_" + std::string(224, 'n')},
      // An extension that leaves no room for a stem is cut like a stem.
      {"a." + std::string(248, 'e'), 1, stamp + "_a." + std::string(222, 'e')},
  };
  for (const Case& c : cases) {
    const std::string got = raw_file_name(stamp, c.attempt, c.name);
    EXPECT_EQ(got, c.expected) << c.name.size() << " bytes, attempt " << c.attempt;
    EXPECT_LE(got.size(), kMaxRawNameBytes);
    EXPECT_TRUE(core::base::is_valid_utf8(got));
  }
}

TEST(ImportSourceFile, ResolvesToTheCanonicalPath) {
  TempDir dir;
  dir.write("docs/a.txt", "x");
  fs::create_symlink(dir / "docs", dir / "link");
  auto resolved = resolve_import_source(dir / "link/../link/a.txt");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(*resolved, fs::canonical(dir / "docs/a.txt"));

  auto missing = resolve_import_source("no/such/file.pdf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().joined(), "source not found: no/such/file.pdf: No such file or directory (os error 2)");
}

// Mended: a source was read to its end however large it was or grew (a
// sparse 20 GiB file took 8 GB of memory; one that grew while read from 33
// MB was copied as 1.17 GB).
TEST(ImportSourceFile, SizeIsFixedWhenOpenedAndLimited) {
  TempDir dir;
  dir.write("grows.txt", "first part\n");
  auto grows = ImportSource::open(dir / "grows.txt");
  ASSERT_TRUE(grows);
  EXPECT_EQ(grows->size(), 11u);
  {
    std::ofstream more(dir / "grows.txt", std::ios::app | std::ios::binary);
    more << std::string(1 << 20, 'x');
  }
  EXPECT_EQ(grows->content_hash().value(), core::base::content_hash("first part\n"));

  // A sparse file one byte over the limit: refused before a byte is read.
  { std::ofstream sparse(dir / "huge.txt", std::ios::binary); }
  fs::resize_file(dir / "huge.txt", kMaxImportSourceBytes + 1);
  auto huge = ImportSource::open(dir / "huge.txt");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().joined(), "source too large: " + (dir / "huge.txt").string() +
                                       " has 1073741825 bytes; the limit is 1073741824 bytes");
  EXPECT_TRUE(ImportSource::open(dir / "huge.txt", kMaxImportSourceBytes + 1));

  // A file that shrank while it was imported.
  dir.write("shrinks.txt", "0123456789");
  auto shrinks = ImportSource::open(dir / "shrinks.txt");
  ASSERT_TRUE(shrinks);
  fs::resize_file(dir / "shrinks.txt", 4);
  EXPECT_EQ(shrinks->content_hash().error().joined(),
            "the source changed while it was imported: " + (dir / "shrinks.txt").string());

  // Only regular files, and a FIFO is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(ImportSource::open(dir / "fifo").error().joined(),
            "only file import is supported by lumarq-cli: " + (dir / "fifo").string());
}

TEST(ExtractedPage, Layout) {
  EXPECT_EQ(render_extracted_page("report.pdf", "20240315_142501_report.pdf", "BuiltIn", "Pdf", "Body\nno newline"),
            "# Extracted from report.pdf\n\nsource:: 20240315_142501_report.pdf\nmethod:: BuiltIn\nformat:: Pdf\n\n"
            "## Extracted Content\n\nBody\nno newline");
}

}  // namespace
}  // namespace cli
