// Large and costly pages end to end: ordinary text of 16 MiB indexes through
// a sync and an import, while a page too complex for the parser's memory
// bound is named by the sync and refused, with its reason, by a page write
// and by an import before its page is written.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/parser/parse_memory.h"
#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The program with its address space bounded to 1 GiB. Not in the sanitizer
// build, whose programs reserve terabytes of address space at start.
#if defined(__SANITIZE_ADDRESS__)
const std::vector<std::string> kMemoryBound = {};
#else
const std::vector<std::string> kMemoryBound = {"sh", "-c", "ulimit -v 1048576 && exec \"$@\"", "sh"};
#endif

// A manual of at least `bytes` bytes: a title, then sections of a heading, a
// paragraph with a link and a tag, and two list items.
struct Manual {
  std::string text = "# Manual\n\n";
  int sections = 0;
  explicit Manual(size_t bytes) {
    for (; text.size() < bytes; ++sections) {
      const std::string n = std::to_string(sections);
      text += "## Section " + n + "\n\nThe quick brown fox of section " + n +
              " jumps over the lazy dog, as [[Other]] explains in plain words #topic.\n\n"
              "- the first point, with *emphasis*\n- the second point, with `code`\n\n";
    }
  }
  int blocks() const { return 1 + 4 * sections; }
  int refs() const { return 2 * sections; }
};

// Nested quotes: what costs the parser most memory per byte.
const std::string kDeepQuotes = std::string(256 << 10, '>') + " deep\n";

std::string too_complex(const std::string& text) {
  return "page too complex to index: reading it takes more than " +
         std::to_string(core::parser::parse_memory_limit(text.size())) +
         " bytes of memory (deep nesting, or long runs of brackets or emphasis)";
}

TEST(LargePages, SixteenMebibytesOfTextIndexAndACostlyPageIsNamed) {
  FixtureWiki wiki;
  const Manual manual(16 << 20);
  wiki.dir().write("wiki/pages/manual.md", manual.text);
  wiki.dir().write("wiki/pages/deep.md", kDeepQuotes);
  const std::string warning = "warning: pages/deep.md: other: " + too_complex(kDeepQuotes) + "\n";
  RunOptions options = wiki.options();
  options.launcher = kMemoryBound;
  RunResult init = run_cli({"init"}, options);
  EXPECT_EQ(init.out, "Initialized wiki at " + wiki.root() + "\nscanned=2 updated=1 deleted=0 errors=1\n");
  EXPECT_EQ(init.err, warning);
  EXPECT_EQ(init.status, 0);
  RunResult rebuilt = run_cli({"reindex", "--full"}, options);
  EXPECT_EQ(rebuilt.out, "scanned=2 unchanged=0 updated=1 deleted=0 errors=1 blocks=" +
                             std::to_string(manual.blocks()) + " refs=" + std::to_string(manual.refs()) + "\n");
  EXPECT_EQ(rebuilt.err, warning);

  // A page write of the costly text is refused before anything is written.
  wiki.dir().write("input.md", kDeepQuotes);
  RunResult write = run_cli({"pages", "write", "pages/copy.md", "--file", "input.md"}, options);
  EXPECT_EQ(write.out, "");
  EXPECT_EQ(write.err, "error: other: cannot write pages/copy.md: " + too_complex(kDeepQuotes) + "\n");
  EXPECT_EQ(write.status, 1);
  EXPECT_FALSE(fs::exists(wiki.root() + "/pages/copy.md"));
}

TEST(LargePages, ImportOfSixteenMebibytesOfTextIndexesAndACostlyOneIsRefused) {
  FixtureWiki wiki;
  RunOptions options = wiki.options();
  options.launcher = kMemoryBound;
  wiki.dir().write("emptybin/.keep", "");
  options.env["PATH"] = wiki.dir().path().string() + "/emptybin";  // the built-in reader, not pandoc
  ASSERT_EQ(run_cli({"init"}, options).status, 0);

  const Manual manual(16 << 20);
  wiki.dir().write("docs/manual.txt", manual.text);
  RunResult imported = run_cli({"--json", "import", "docs/manual.txt"}, options);
  EXPECT_EQ(imported.err, "");
  ASSERT_EQ(imported.status, 0);
  // The extracted page adds its title heading (which takes the provenance
  // lines as properties) and a heading over the content.
  EXPECT_NE(imported.out.find("\"blocks\": " + std::to_string(manual.blocks() + 2)), std::string::npos) << imported.out;

  // A costly document is refused before its page is written, saying why.
  wiki.dir().write("docs/deep.txt", kDeepQuotes);
  RunResult refused = run_cli({"import", "docs/deep.txt"}, options);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with("error: other: cannot write raw/")) << refused.err;
  EXPECT_NE(refused.err.find("_deep.txt.md: page too complex to index: reading it takes more than "), std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.status, 1);
  for (const auto& entry : fs::directory_iterator(wiki.root() + "/raw")) {
    EXPECT_FALSE(entry.path().string().ends_with("deep.txt.md")) << entry.path();
  }
}

}  // namespace
}  // namespace e2e
