#include "core/index/llm_workflow/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <string>

namespace core::index::llm_workflow {
namespace {

// ICU's full lower-case form of a UTF-8 text (root locale).
std::string icu_lowercase(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string wide(text.size() + 1, u'\0');
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, text.data(),
                static_cast<int32_t>(text.size()), &status);
  std::u16string lower(wide_len * 3 + 1, u'\0');
  int32_t lower_len =
      u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_len, "", &status);
  std::string out(static_cast<size_t>(lower_len) * 3 + 1, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<size_t>(out_len));
  return out;
}

std::string utf8(char32_t cp) {
  uint8_t bytes[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(cp));
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// The generated tables agree with ICU for every scalar value.
TEST(UnicodeTextTest, AlphanumericsAndLowerCaseOfEveryCodePointMatchIcu) {
  int mismatches = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF && mismatches < 10; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    int8_t type = u_charType(static_cast<UChar32>(cp));
    bool icu_alnum = u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) ||
                     type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (is_alphanumeric(cp) != icu_alnum) {
      ADD_FAILURE() << "alphanumeric U+" << std::hex << static_cast<uint32_t>(cp);
      ++mismatches;
    }
    if (to_lowercase(utf8(cp)) != icu_lowercase(utf8(cp))) {
      ADD_FAILURE() << "lower case U+" << std::hex << static_cast<uint32_t>(cp);
      ++mismatches;
    }
  }
}

TEST(UnicodeTextTest, CapitalSigmaTakesItsFinalFormOnlyAtTheEndOfAWord) {
  const std::string cases[] = {
      "ΟΔΟΣ",       // end of a word: final form
      "ΟΔΟΣ ΚΑΙ",   // end of a word before a blank
      "ΣΟΦΙΑ",      // start of a word
      "Σ",          // alone
      "ΑΣΑ",        // inside a word
      "Α\u0301Σ",   // a case-ignorable accent before it
      "ΑΣ\u0301",   // a case-ignorable accent after it, then the end
      "ΑΣ\u0301Β",  // an accent, then a cased letter
      "ΑΣ.",        // a full stop after it
      "ΑΣ'Β",       // an apostrophe (case-ignorable), then a cased letter
      "1Σ",         // a digit (not cased) before it
      "Straße İstanbul KELVIN \u212A",
  };
  for (const std::string& text : cases) EXPECT_EQ(to_lowercase(text), icu_lowercase(text)) << text;
  EXPECT_EQ(to_lowercase("ΟΔΟΣ ΣΟΦΙΑ"), "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03BF\u03C6\u03B9\u03B1");
}

TEST(UnicodeTextTest, CharactersAreScalarValuesAndBadBytesCountOnce) {
  struct Case {
    std::string text;
    size_t count;
  };
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"äöü", 3}, {"日本語", 3}, {"😀x", 2}, {"\xFF\xFE", 2}, {"a\xE6\x97", 3}, {"\xC0\xAF", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(count_scalars(c.text), c.count) << c.text;
  EXPECT_EQ(scalar_prefix_bytes("äbc", 1), 2u);
  EXPECT_EQ(scalar_prefix_bytes("äbc", 10), 4u);
  size_t pos = 0;
  EXPECT_EQ(next_scalar("\xF0\x9F\x98\x80", pos), U'\U0001F600');
  EXPECT_EQ(pos, 4u);
  pos = 0;
  EXPECT_EQ(next_scalar("\xED\xA0\x80", pos), U'\uFFFD');  // a surrogate is not a scalar value
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(to_lowercase("A\xFF\xC3"
                         "B"),
            "a\uFFFD\uFFFDb");
}

}  // namespace
}  // namespace core::index::llm_workflow
