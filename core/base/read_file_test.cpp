#include "core/base/read_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/test_support/temp_dir.h"

namespace core::base {
namespace {

namespace fs = std::filesystem;
using Kind = FileReadFailure::Kind;

// A regular file is read whole up to the limit; anything else is refused
// before a byte is read, so a FIFO never blocks and a device is never read
// without end.
TEST(ReadRegularFile, ReadsRegularFilesUpToTheLimitOnly) {
  test_support::TempDir tmp;
  tmp.write("ten.txt", "0123456789");
  tmp.write("empty.txt", "");
  ASSERT_EQ(::mkfifo((tmp / "fifo.md").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", tmp / "zero.md");
  fs::create_symlink("ten.txt", tmp / "link.md");
  fs::create_directories(tmp / "folder.md");
  // Sparse: a large size read from the metadata, no bytes on disk.
  {
    std::FILE* f = std::fopen((tmp / "sparse.md").c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(fileno(f), 1 << 30), 0);
    std::fclose(f);
  }
  struct Case {
    std::string file;
    uint64_t limit;
    std::optional<std::string> content;  // none: refused
    Kind kind = Kind::System;
    int error = 0;
    uint64_t size = 0;
  };
  const Case cases[] = {
      {"ten.txt", 10, "0123456789"},
      {"link.md", 10, "0123456789"},
      {"empty.txt", 0, ""},
      {"ten.txt", 9, std::nullopt, Kind::TooLarge, 0, 10},
      {"sparse.md", 1 << 20, std::nullopt, Kind::TooLarge, 0, 1 << 30},
      {"fifo.md", 10, std::nullopt, Kind::NotRegular},
      {"zero.md", 10, std::nullopt, Kind::NotRegular},
      {"folder.md", 10, std::nullopt, Kind::System, EISDIR},
      {"missing.md", 10, std::nullopt, Kind::System, ENOENT},
  };
  for (const Case& c : cases) {
    std::string out = "old";
    auto read = read_regular_file(tmp / c.file, c.limit, out);
    if (c.content) {
      ASSERT_TRUE(read) << c.file << ": " << read.error().os_error().message;
      EXPECT_EQ(out, *c.content) << c.file;
      EXPECT_EQ(static_cast<uint64_t>(read->st_size), c.content->size()) << c.file;
      continue;
    }
    ASSERT_FALSE(read) << c.file;
    EXPECT_EQ(read.error().kind, c.kind) << c.file;
    EXPECT_EQ(read.error().error, c.error) << c.file;
    EXPECT_EQ(read.error().size, c.size) << c.file;
  }
  std::string out;
  EXPECT_EQ(read_regular_file(tmp / "ten.txt", 9, out).error().os_error().message,
            "file too large: 10 bytes, the limit is 9 bytes");
  EXPECT_EQ(read_regular_file(tmp / "fifo.md", 9, out).error().os_error().message, "not a regular file");
}

}  // namespace
}  // namespace core::base
