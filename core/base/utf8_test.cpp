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
