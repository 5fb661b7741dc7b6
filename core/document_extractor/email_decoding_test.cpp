/*
 * Runs the e-mail decoders over tables of input and exact output, with about as much attention to
 * text that must stay as written as to text that decodes. The tests need no files and do not
 * depend on each other.
 */
#include "core/document_extractor/email_decoding.h"

#include <gtest/gtest.h>

namespace core::document_extractor {
namespace {

// "a=3Db" takes just two digits after the "=", so the "b" stays a letter. "=E2=82" is the start of
// a three-byte character cut short, and the two bytes become a single U+FFFD.
TEST(QuotedPrintable, Table) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"caf=C3=A9", "caf\xC3\xA9"},
      {"lower =c3=a9 too", "lower \xC3\xA9 too"},
      {"soft=\nbreak", "softbreak"},
      {"soft=\r\nbreak", "softbreak"},
      {"many=\n\n\r\n\nbreaks", "manybreaks"},
      {"a=3Db", "a=b"},
      {"bad =ZZ stays", "bad =ZZ stays"},
      {"one digit =A", "one digit =A"},
      {"at end =", "at end ="},
      {"== twice", "== twice"},
      {"invalid =FF byte", "invalid \xEF\xBF\xBD byte"},
      {"=E2=82 cut", "\xEF\xBF\xBD cut"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_quoted_printable(c.in), c.out) << c.in;
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("SGVsbG8="), "Hello");
  EXPECT_EQ(decode_base64("SGk="), "Hi");
  EXPECT_EQ(decode_base64("SGkh"), "Hi!");
  EXPECT_EQ(decode_base64("+/8="), std::string("\xFB\xFF"));
  // Covers wrong lengths, padding in the middle, a space, the URL-safe characters "-" and "_", and
  // too much padding. "S===" has a valid length but leaves a "=" among the data.
  for (std::string_view bad : {"SGVsbG8", "SGk", "SG=k", "SGVs bG8=", "-_8=", "S===", "===="}) {
    EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
  }
}

TEST(EncodedWords, Table) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain subject", "plain subject"},
      {"=?UTF-8?B?SGVsbG8gV8O2cmxk?=", "Hello W\xC3\xB6rld"},
      {"=?utf-8?q?caf=C3=A9_au_lait?=", "caf\xC3\xA9 au lait"},
      {"=?US-ASCII?Q?a_b?=", "a b"},
      {"Re: =?utf-8?Q?one?= =?utf-8?Q?two?= end", "Re: one two end"},
      {"=?ISO-8859-1?Q?caf=E9?=", "=?ISO-8859-1?Q?caf=E9?="},
      {"=?UTF8?Q?x?=", "=?UTF8?Q?x?="},
      {"=?UTF-8?B?SGVsbG8?=", "=?UTF-8?B?SGVsbG8?="},
      {"=?UTF-8?B?/w==?=", "=?UTF-8?B?/w==?="},
      {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
      {"=?UTF-8?Q?bad=FF?=", "bad\xEF\xBF\xBD"},
      {"=?UTF-8?Q?"
       "?=",
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_rfc2047_words(c.in), c.out) << c.in;
}

// Failed Base64 returns the body with its outer spaces and line breaks, while an unknown or empty
// encoding trims it. Quoted-printable does not trim either, so its last line break remains.
TEST(TransferEncoding, Table) {
  struct Case {
    std::string_view body;
    std::string_view encoding;
    std::string_view out;
  };
  const Case cases[] = {
      {"  text body \n", "7bit", "text body"},
      {"  text body \n", "", "text body"},
      {"a=3Db=\n c \n", " Quoted-Printable ", "a=b c \n"},
      {"SGVs\r\n  bG8g\nV29ybGQ=\n", "BASE64", "Hello World"},
      {"SGVs bG8=", "base64", "SGVs bG8="},
      {" not base64! \n", "base64", " not base64! \n"},
      {"/w==\n", "base64", "/w==\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_transfer_encoding(c.body, c.encoding), c.out) << c.body;
}

}  // namespace
}  // namespace core::document_extractor
