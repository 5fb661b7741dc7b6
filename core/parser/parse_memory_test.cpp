/*
 * Checks how parsing is held to a memory bound: the arithmetic of the limit, the refusal of costly
 * pages, and the counters of a bound. Pages are built by repeating a short unit; the last test
 * installs a ParseMemory itself and reads it after parse_page.
 */
#include "core/parser/parse_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "core/parser/ast.h"

namespace core::parser {
namespace {

// Appends whole units, so the result can pass `bytes` by up to one unit less a byte. An empty
// `unit` would loop forever.
std::string repeated(std::string_view unit, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += unit;
  return text;
}

TEST(ParseMemoryTest, TheBoundGrowsWithTheSizeUpToTheCeiling) {
  EXPECT_EQ(parse_memory_limit(0), kParseMemoryBase);
  EXPECT_EQ(parse_memory_limit(1000), kParseMemoryBase + 1000 * kParseMemoryPerByte);
  EXPECT_EQ(parse_memory_limit(uint64_t{20} << 20), kParseMemoryCeiling);
  // The ceiling is reached at 560 MiB / 256 = 2293760 bytes; one byte less leaves the bound 256
  // bytes below it.
  EXPECT_LT(parse_memory_limit((kParseMemoryCeiling - kParseMemoryBase) / kParseMemoryPerByte - 1),
            kParseMemoryCeiling);
}

// Ordinary text parses as without a bound; each costly shape is either
// parsed alike or refused with the reason, never ends the process, and
// leaves nothing allocated behind it, so that the next parse on the thread
// is whole.
TEST(ParseMemoryTest, CostlyPagesAreRefusedAndLeaveNothingBehind) {
  const std::string ordinary = repeated("# Title\n\nSome *plain* words with [[Link]] and #tag.\n\n- item\n", 1 << 20);
  auto parsed = parse_page_bounded(ordinary);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->blocks.size(), parse_page(ordinary).blocks.size());

  struct Case {
    std::string name;
    std::string text;
    bool refused;
  };
  // The bracket rows differ only in size: 64 KiB gets a bound of 32 MiB, 512 bytes per input byte,
  // but 1 MiB gets 272 MiB, only 272 per byte.
  const Case cases[] = {
      {"nested quotes", std::string(256 << 10, '>') + " q\n", true},
      {"nested lists", repeated("- ", 256 << 10) + "x\n", true},
      {"quotes and lists", repeated(">- ", 256 << 10) + "x\n", true},
      {"open brackets", repeated("[[", 1 << 20), true},
      {"emphasis runs", repeated("*_", 1 << 20), true},
      {"fewer open brackets", repeated("[[", 64 << 10), false},
      {"open tags", repeated("<a ", 1 << 20), false},
      {"NUL bytes", std::string(1 << 20, '\0'), false},
  };
  for (const Case& c : cases) {
    auto result = parse_page_bounded(c.text);
    EXPECT_EQ(!result, c.refused) << c.name;
    if (!result) {
      EXPECT_TRUE(result.error().starts_with("page too complex to index: reading it takes more than " +
                                             std::to_string(parse_memory_limit(c.text.size())) + " bytes"))
          << result.error();
    }
    auto after = parse_page_bounded("# After\n\n~~struck~~ text\n");
    ASSERT_TRUE(after) << c.name;
    ASSERT_EQ(after->blocks.size(), 2u) << c.name;
    EXPECT_EQ(after->blocks[1].content, "~~struck~~ text") << c.name;
  }
}

TEST(ParseMemoryTest, EveryAllocationIsFreedWithTheBound) {
  ParseMemory memory(parse_memory_limit(1 << 20));
  EXPECT_EQ(ParseMemory::current(), &memory);
  parse_page(repeated("text with [link](u) and *it*\n\n", 1 << 16));
  // Read while `memory` still lives, so zero means the parse freed its own allocations, not the
  // destructor.
  EXPECT_EQ(memory.used(), 0u);
  EXPECT_GT(memory.peak(), 0u);
  EXPECT_FALSE(memory.exceeded());
}

}  // namespace
}  // namespace core::parser
