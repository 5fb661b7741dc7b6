#include "cli/secret_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace cli {
namespace {

TEST(MaskSecretTest, EveryOccurrenceIsReplaced) {
  EXPECT_EQ(mask_secret("key sk-1 and sk-1sk-1.", "sk-1"), "key *** and ******.");
  EXPECT_EQ(mask_secret("nothing", ""), "nothing");
}

// Mended: only the exact bytes of the key were masked, so an error body
// that carried it JSON-escaped showed it.
TEST(MaskSecretTest, JsonEscapedFormsAreMaskedToo) {
  const std::string key = "sk-AUDIT/KEY";
  const std::string cases[] = {
      R"(sk-AUDIT\/KEY)",                                                             // escaped slash
      R"(\u0073\u006b\u002d\u0041\u0055\u0044\u0049\u0054\u002f\u004b\u0045\u0059)",  // all \u
      R"(\u0073\u006B-AU\u0044IT\/K\u0045Y)",                                         // a mix, either case
      R"(sk-AUDIT\\/KEY)",                                                            // JSON inside JSON
      R"(\\u0073k-AUDIT\\\/KEY)",                                                     // the same, more
  };
  for (const std::string& form : cases) {
    EXPECT_EQ(mask_secret("{\"error\":\"bad key " + form + "!\"}", key), "{\"error\":\"bad key ***!\"}") << form;
  }
  // Near misses stay as they are.
  for (const std::string& other : {std::string("sk-AUDIT/KE"), std::string(R"(sk-AUDIT\KEY)"),
                                   std::string(R"(sk-AUDIT\u002gKEY)"), std::string("SK-AUDIT/KEY")}) {
    EXPECT_EQ(mask_secret(other, key), other) << other;
  }
}

TEST(MaskSecretTest, CharactersBeyondAsciiAndQuotes) {
  // A key with a quote, a backslash, an accented letter and an emoji.
  const std::string key = "k\"\\\xC3\xA9\xF0\x9F\x98\x80";
  const std::string cases[] = {
      key,
      R"(k\"\\\u00e9\ud83d\ude00)",
      R"(k\u0022\u005C)"
      "\xC3\xA9"
      R"(\uD83D\uDE00)",
  };
  for (const std::string& form : cases) EXPECT_EQ(mask_secret("<" + form + ">", key), "<***>") << form;
  // A key that is not UTF-8 is matched byte for byte.
  EXPECT_EQ(mask_secret("a\xFFz and \\u0061\xFFz", "a\xFFz"), "*** and ***");
}

}  // namespace
}  // namespace cli
