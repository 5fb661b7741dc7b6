#include "core/base/utf8.h"

#include <gtest/gtest.h>

namespace core::base {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain/ascii.md", "plain/ascii.md"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence is one maximal subpart: one replacement.
      {"a\xE2\x82", "a\xEF\xBF\xBD"},
      {"\xE2\x82"
       "b",
       "\xEF\xBF\xBD"
       "b"},
      // Overlong form and surrogate: each byte stands alone.
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_utf8_lossy(c.in), c.out) << c.in;
}

// The check reads runs of ASCII eight bytes at a time: every sequence is
// tried at each offset from those words' edges, before and after ASCII.
TEST(Utf8Check, AgreesWithTheLossyConversionAtEveryOffset) {
  const std::string sequences[] = {
      "",
      "\xC3\xA9",
      "\xF0\x9F\x98\x80",
      "\xFF",
      "\x80",
      "\xE2\x82",          // truncated
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xC3\xA9\xFF",
  };
  for (const std::string& sequence : sequences) {
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after : {0, 1, 7, 8, 9}) {
        const std::string text = std::string(before, 'a') + sequence + std::string(after, 'z');
        EXPECT_EQ(is_valid_utf8(text), to_utf8_lossy(text) == text) << before << " " << after << " " << sequence;
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8("plain ascii text longer than one word"));
  EXPECT_FALSE(is_valid_utf8("plain ascii text longer than one word\xE2\x82"));
}

TEST(Utf8Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  C:\\wiki  ", "C:\\wiki"},
      {"   ", ""},
      {"", ""},
      {"\t\n/w\r\x0B\x0C", "/w"},
      {"\xC2\xA0/w\xE3\x80\x80", "/w"},  // U+00A0, U+3000
      {"\xE2\x80\xAF"
       "a b\xE2\x80\xA8",
       "a b"},  // U+202F, U+2028
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // U+200B is no white space
      {"\xC3\xA9 ", "\xC3\xA9"},
      // Bytes that are not UTF-8 stay, and so does an overlong form of a blank.
      {" /srv/\xFF\t", "/srv/\xFF"},
      {"\xFF \xC0\xA0", "\xFF \xC0\xA0"},
      {"\x80 ", "\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace core::base

namespace core::base {
namespace {

TEST(Utf8Append, EncodesEachLengthAtItsBoundaries) {
  const struct {
    char32_t cp;
    std::string bytes;
  } cases[] = {
      {U'\0', std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes) << static_cast<uint32_t>(c.cp);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
TEST(Utf8Prefix, NeverCutsInsideACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e-acute, euro, emoji: 1+2+3+4 bytes
  const size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (size_t max = 0; max < std::size(expected); ++max) {
    EXPECT_EQ(utf8_prefix(text, max), text.substr(0, expected[max])) << max;
  }
}

}  // namespace core::base
