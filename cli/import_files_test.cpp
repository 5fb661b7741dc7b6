#include "cli/import_files.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/test_support/temp_dir.h"

namespace cli {
namespace {

using core::test_support::TempDir;

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RawCopy, NeverReplacesAnExistingFile) {
  TempDir raw;
  raw.write("20240315_142501_report.pdf", "earlier");
  raw.write("20240315_142501_2_report.pdf", "earlier too");
  auto name = create_raw_copy(raw.path(), "20240315_142501", "report.pdf", "new bytes");
  ASSERT_TRUE(name.has_value()) << name.error().message;
  EXPECT_EQ(*name, "20240315_142501_3_report.pdf");
  EXPECT_EQ(read(raw / "20240315_142501_report.pdf"), "earlier");
  EXPECT_EQ(read(raw / "20240315_142501_2_report.pdf"), "earlier too");
  EXPECT_EQ(read(raw / *name), "new bytes");

  EXPECT_EQ(create_raw_copy(raw.path(), "20240315_142502", "report.pdf", "").value(), "20240315_142502_report.pdf");
}

TEST(RawCopy, FailuresAreTheSystemsErrors) {
  TempDir dir;
  EXPECT_EQ(create_raw_copy(dir / "missing", "s", "a.txt", "x").error().message,
            "No such file or directory (os error 2)");
  // A folder of the same name is taken like a file.
  std::filesystem::create_directories(dir / "s_b.txt");
  EXPECT_EQ(create_raw_copy(dir.path(), "s", "b.txt", "x").value(), "s_2_b.txt");
}

TEST(ImportSource, ResolvesToTheCanonicalPath) {
  TempDir dir;
  dir.write("docs/a.txt", "x");
  std::filesystem::create_symlink(dir / "docs", dir / "link");
  auto resolved = resolve_import_source(dir / "link/../link/a.txt");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(*resolved, std::filesystem::canonical(dir / "docs/a.txt"));

  auto missing = resolve_import_source("no/such/file.pdf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().joined(), "source not found: no/such/file.pdf: No such file or directory (os error 2)");
}

TEST(ExtractedPage, Layout) {
  EXPECT_EQ(render_extracted_page("report.pdf", "20240315_142501_report.pdf", "BuiltIn", "Pdf", "Body\nno newline"),
            "# Extracted from report.pdf\n\nsource:: 20240315_142501_report.pdf\nmethod:: BuiltIn\nformat:: Pdf\n\n"
            "## Extracted Content\n\nBody\nno newline");
}

}  // namespace
}  // namespace cli
