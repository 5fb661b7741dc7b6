#include "core/base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace core::base {
namespace {

// Every byte value at every alignment of the eight-byte loop and its tail:
// only A to Z change.
TEST(AsciiLower, TouchesCapitalsOnly) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (size_t offset = 0; offset < 9; ++offset) {
    std::string text = std::string(offset, 'Q') + all;
    std::string expected = text;
    for (char& c : expected) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    ascii_lower_in_place(text);
    EXPECT_EQ(text, expected) << offset;
    EXPECT_EQ(ascii_lower(std::string(offset, 'Q') + all), expected) << offset;
  }
}

TEST(AsciiLower, EqualityIgnoresAsciiCaseOnly) {
  EXPECT_TRUE(equals_ignore_ascii_case("Boundary", "bOUNDARY"));
  EXPECT_TRUE(equals_ignore_ascii_case("", ""));
  EXPECT_FALSE(equals_ignore_ascii_case("utf-8", "utf-16"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x84", "\xC3\xA4")) << "non-ASCII capitals stay apart";
  EXPECT_FALSE(equals_ignore_ascii_case("@", "`")) << "0x40 and 0x60 are no letters";
}

}  // namespace
}  // namespace core::base
