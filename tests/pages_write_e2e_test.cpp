// pages write: the content from --content, --file or standard input, in text
// and JSON form, the path errors, and the page as pages read, outline and get
// show it afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

class PagesWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    wiki.write_pages();
    RunResult init = wiki.run({"init"});
    ASSERT_EQ(init.status, 0) << init.err;
  }

  RunResult run_with_stdin(const std::vector<std::string>& args, const std::string& stdin_text) const {
    RunOptions options = wiki.options();
    options.stdin_text = stdin_text;
    return run_cli(args, options);
  }

  FixtureWiki wiki;
};

TEST_F(PagesWrite, FromValueThenReadBack) {
  const std::string text = "# Alpha again ^b-AlphaH01\n\n- one ^b-NewItm01\n  - two ^b-NewItm02\n";
  expect_runs(wiki, {
                        {{"pages", "write", "concepts/alpha.md", "--content", text}, "written\n"},
                        {{"pages", "read", "concepts/alpha.md"}, text},
                        {{"pages", "outline", "concepts/alpha.md"},
                         "  b-AlphaH01\tAlpha again\n    b-NewItm01\tone\n      b-NewItm02\ttwo\n"},
                        {{"pages", "get", "concepts/alpha.md"}, "concepts/alpha.md\tAlpha again\n"},
                        // The page path is repeated as typed.
                        {{"--json", "pages", "write", "./pages/deep/new.md", "--content", "Fresh ^b-Fresh001"},
                         "{\n  \"page\": \"./pages/deep/new.md\",\n  \"written\": true\n}\n"},
                        {{"pages", "outline", "pages/deep/new.md"}, "  b-Fresh001\tFresh\n"},
                    });
}

TEST_F(PagesWrite, FromFileAndStandardInput) {
  wiki.dir().write("input.md", "# From a file\n");
  expect_runs(wiki, {
                        {{"pages", "write", "pages/filed.md", "--file", "input.md"}, "written\n"},
                        {{"pages", "read", "pages/filed.md"}, "# From a file\n"},
                    });
  EXPECT_NE(wiki.run({"pages", "get", "pages/filed.md", "--json"}).out.find("\"title\": \"From a file\""),
            std::string::npos);

  RunResult piped = run_with_stdin({"pages", "write", "daily/piped.md"}, "  # Piped\n\nkept as given  ");
  EXPECT_EQ(piped.out, "written\n");
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(wiki.run({"pages", "read", "daily/piped.md"}).out, "  # Piped\n\nkept as given  ");

  // An empty standard input writes an empty page.
  RunResult empty = run_with_stdin({"pages", "write", "daily/piped.md", "--json"}, "");
  EXPECT_EQ(empty.out, "{\n  \"page\": \"daily/piped.md\",\n  \"written\": true\n}\n");
  EXPECT_EQ(wiki.run({"pages", "read", "daily/piped.md"}).out, "");
  EXPECT_EQ(wiki.run({"pages", "outline", "daily/piped.md"}).out, "\n");
}

TEST_F(PagesWrite, Failures) {
  const std::string missing = wiki.dir().path().string() + "/missing.md";
  expect_runs(wiki, {
                        {{"pages", "write", "../outside.md", "--content", "x"},
                         "",
                         "error: other: invalid page path: ../outside.md\n",
                         1},
                        {{"pages", "write", "pages/notes.txt", "--content", "x"},
                         "",
                         "error: other: page must be a markdown file: pages/notes.txt\n",
                         1},
                        {{"pages", "write", "pages/new.md", "--file", missing},
                         "",
                         "error: failed to read " + missing + ": No such file or directory (os error 2)\n",
                         1},
                        {{"pages", "write", "pages/new.md", "--file", missing, "--json"},
                         "",
                         json_error("failed to read " + missing),
                         1},
                    });
  RunResult bad = run_with_stdin({"pages", "write", "pages/new.md"}, "caf\xE9\n");
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "error: stream did not contain valid UTF-8\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_FALSE(std::filesystem::exists(wiki.root() + "/pages/new.md"));
  EXPECT_FALSE(std::filesystem::exists(wiki.dir().path() / "outside.md"));
}

// Mended: a page the index could not take was written, then the command
// failed with SQLite's text, printed twice. It is refused before anything is
// written, once, in the words a sync uses.
TEST_F(PagesWrite, APageTheIndexCannotTakeIsRefusedUnwritten) {
  expect_runs(wiki,
              {
                  {{"pages", "write", "pages/copy.md", "--content", "Copied ^b-AlphaP01\n"},
                   "",
                   "error: other: cannot write pages/copy.md: anchor b-AlphaP01 already belongs to "
                   "concepts/alpha.md\n",
                   1},
                  {{"pages", "write", "pages/twice.md", "--content", "A ^b-Twice001\n\nB ^b-Twice001\n", "--json"},
                   "",
                   json_error("other: cannot write pages/twice.md: anchor b-Twice001 is written twice in the page"),
                   1},
              });
  EXPECT_FALSE(std::filesystem::exists(wiki.root() + "/pages/copy.md"));
  EXPECT_FALSE(std::filesystem::exists(wiki.root() + "/pages/twice.md"));
}

// A small file system of its own at a folder (made when missing), unmounted
// at the end. Mounting needs the right to (root, on a machine that allows it).
class SmallFileSystem {
 public:
  SmallFileSystem(const std::filesystem::path& at, const char* size) : at_(at) {
    std::filesystem::create_directories(at_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  int error_ = 0;
};

// Writes to `file` until the file system has no byte left.
void fill(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string chunk(65536, 'f');
  for (size_t size = chunk.size(); size > 0; size /= 16) {
    while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::close(fd);
}

// Mended: on a full disk `pages write` failed with "database or disk is full"
// while the page already held the new text (the file was renamed before the
// index was written). Whichever step runs out of room, the failure now leaves
// the old page (and no temporary file), and the write succeeds once there is
// room.
TEST(PagesWriteFullDisk, FailsAndLeavesTheOldPage) {
  FixtureWiki wiki;
  SmallFileSystem small(wiki.root(), "2m");
  if (!small.mounted()) GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(small.error());
  wiki.write_pages();
  ASSERT_EQ(wiki.run({"init"}).status, 0);
  const std::string old_text = wiki.dir().read("wiki/concepts/alpha.md");
  std::string new_text = "# Alpha ^b-AlphaH01\n\n";
  while (new_text.size() < 300000) new_text += "A long paragraph of the new text that does not fit.\n";
  new_text += "\nAlpha links to [[Beta]]. ^b-AlphaP01\n";
  wiki.dir().write("new.md", new_text);
  const std::string new_file = (wiki.dir().path() / "new.md").string();
  struct Case {
    size_t room;  // left free
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           // Room to open the index, none for the new text.
           {128 * 1024,
            "error: io error: No space left on device (os error 28): No space left on device (os error 28)\n"},
           // Room for the new text beside the page, none for the index's rows.
           {new_text.size() + 32 * 1024, "error: sqlite error: database or disk is full: database or disk is full\n"},
       }) {
    wiki.dir().write("wiki/reserve.bin", std::string(c.room, 'r'));
    fill(wiki.root() + "/filler.bin");
    std::filesystem::remove(wiki.root() + "/reserve.bin");
    expect_runs(wiki, {{{"pages", "write", "concepts/alpha.md", "--file", new_file}, "", c.err, 1}});
    EXPECT_EQ(wiki.dir().read("wiki/concepts/alpha.md"), old_text) << c.room;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(wiki.root() + "/concepts")) ++entries;
    EXPECT_EQ(entries, 2u) << c.room;  // alpha.md and beta.md, no temporary file
    std::filesystem::remove(wiki.root() + "/filler.bin");
    EXPECT_EQ(wiki.run({"pages", "read", "concepts/alpha.md"}).out, old_text) << c.room;
  }

  expect_runs(wiki, {{{"pages", "write", "concepts/alpha.md", "--file", new_file}, "written\n"}});
  EXPECT_EQ(wiki.dir().read("wiki/concepts/alpha.md"), new_text);
}

}  // namespace
}  // namespace e2e
