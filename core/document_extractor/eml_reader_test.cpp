/*
 * Exercises the e-mail reader from its smallest pieces up to whole files: header parsing, lookup
 * and printing on literal strings, then the choice of text from multipart bodies, then complete
 * messages written to a file and compared with the exact Markdown. The multipart helper builds the
 * bodies of the selection cases, while the limit tests assemble their own oversized ones. Table
 * cases carry a label that is printed when they fail, since one test runs many of them.
 */
#include "core/document_extractor/eml_reader.h"

#include <gtest/gtest.h>

#include "core/document_extractor/document_files_test_util.h"

namespace core::document_extractor {
namespace {

TEST(EmailHeaders, ParsingRules) {
  // The first line starts with a space but has no header to continue, so it is dropped. The folded
  // line joins the subject with one space in place of its line break and tab; its encoded word
  // stays raw, its inner double space survives and its trailing space goes.
  EmailHeaders headers = parse_email_headers(
      "  ignored continuation before any header\n"
      "Subject: =?UTF-8?Q?Caf=C3=A9?= menu\r\n"
      "\t=?UTF-8?Q?stays?=  encoded \n"
      "no colon here\n"
      "\n"
      "X-Empty :\n"
      "To:  a@example.com , b@example.com  \n"
      "Content-Type: text/plain; note=\"a:b\"\n");
  EmailHeaders expected = {
      {"subject", "Caf\xC3\xA9 menu =?UTF-8?Q?stays?=  encoded"},
      {"x-empty", ""},
      {"to", "a@example.com , b@example.com"},
      {"content-type", "text/plain; note=\"a:b\""},
  };
  EXPECT_EQ(headers, expected);
  // Names are stored in lower case, so an upper-case lookup must still match. A missing header
  // gives the same empty value as a present but empty one such as x-empty.
  EXPECT_EQ(header_value(headers, "SUBJECT"), expected[0].second);
  EXPECT_EQ(header_value(headers, "cc"), "");
}

TEST(EmailHeaders, SplitAtTheFirstEmptyLine) {
  EXPECT_EQ(split_headers_and_body("A: 1\nB: 2\n\nbody\n\nmore"),
            std::make_pair(std::string_view("A: 1\nB: 2"), std::string_view("body\n\nmore")));
  // One final newline is not an empty line, so it stays in the header block and the body is empty.
  EXPECT_EQ(split_headers_and_body("A: 1\nB: 2\n"),
            std::make_pair(std::string_view("A: 1\nB: 2\n"), std::string_view()));
  // Text that begins with the empty line has no headers at all, and neither of the two newlines
  // reaches the body.
  EXPECT_EQ(split_headers_and_body("\n\nbody"), std::make_pair(std::string_view(), std::string_view("body")));
}

TEST(EmailHeaders, HeaderLinesOnlyForValues) {
  std::string out;
  append_header_line(out, "From", "  Ann <ann@example.com> ");
  // A value of blanks alone trims to nothing, so it must print no line, just like the empty Date
  // below.
  append_header_line(out, "Cc", " \t ");
  append_header_line(out, "Date", "");
  EXPECT_EQ(out, "**From:** Ann <ann@example.com>\n");
}

// Boundary "b1" with the single part "x" gives "preamble\n--b1\nx\n--b1--\nepilogue\n". The text
// before the first delimiter and after the closing one belongs to no part, so it must not show up
// in a selected text.
std::string multipart(std::string_view boundary, const std::vector<std::string>& parts) {
  std::string out = "preamble\n";
  for (const std::string& part : parts) out += "--" + std::string(boundary) + "\n" + part + "\n";
  return out + "--" + std::string(boundary) + "--\nepilogue\n";
}

TEST(MimeBody, PartSelection) {
  const std::string plain = "Content-Type: text/plain\n\nPlain body";
  // The "=" at the end of a line is a quoted-printable soft break, so "Html=\n body" decodes to
  // "Html body" before the tags are removed.
  const std::string html =
      "Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n<p>Html=\n body</p>";
  const std::string attachment = "Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0=";
  const std::string untyped = "X-Note: none\n\nno content type";
  struct Case {
    const char* what;
    std::string content_type;
    std::string body;
    std::string text;
  };
  // Plain text wins over HTML by being present, not by having content: the empty plain part yields
  // "" although an HTML part follows. When no part is usable the whole raw body comes back,
  // preamble and delimiters included, which is why that case expects the input less its final
  // newline.
  std::vector<Case> cases = {
      {"alternative keeps only the plain text", "multipart/alternative; boundary=\"b1\"",
       multipart("b1", {plain, html}), "Plain body"},
      {"only HTML gives its text", "multipart/alternative; boundary=b1", multipart("b1", {html}), "Html body"},
      {"attachments and untyped parts are left out", "multipart/mixed; BOUNDARY = \"b1\"",
       multipart("b1", {attachment, untyped, plain}), "Plain body"},
      {"mixed with a nested alternative gives both texts", "multipart/mixed; boundary=outer",
       multipart("outer",
                 {"Content-Type: text/plain\n\nFirst",
                  "Content-Type: multipart/alternative; boundary=\"inner\"\n\n" + multipart("inner", {plain, html})}),
       "First\n\n---\n\nPlain body"},
      {"an empty plain part still counts", "multipart/alternative; boundary=b1",
       multipart("b1", {"Content-Type: text/plain\n\n", html}), ""},
      {"no boundary: the body trimmed", "multipart/mixed", "  raw body  \n", "raw body"},
      {"no boundary parameter: the body trimmed", "multipart/mixed; charset=x; flag", "  raw  ", "raw"},
      {"nothing usable: the body trimmed", "multipart/mixed; boundary=b1", multipart("b1", {attachment}),
       multipart("b1", {attachment}).substr(0, multipart("b1", {attachment}).size() - 1)},
  };
  for (const Case& c : cases) {
    auto got = extract_mime_body(c.body, c.content_type);
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
    EXPECT_EQ(*got, c.text) << c.what;
  }
}

TEST(MimeBody, HostileStructureFailsPastTheLimits) {
  // Each level nests the next multipart part.
  std::string body = "Content-Type: text/plain\n\ndeep";
  // The loop wraps the text 65 times, with boundaries b0 to b64 from the inside out, which is one
  // level more than the limit of 64.
  for (size_t depth = 0; depth < kMaxMimeDepth + 1; ++depth) {
    std::string b = "b" + std::to_string(depth);
    body = "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n" + body + "\n--" + b + "--";
  }
  // The body and its Content-Type are separate arguments, so the outermost header block is cut off
  // at the first empty line and its boundary, b64, is passed by hand.
  auto deep = extract_mime_body(body.substr(body.find("\n\n") + 2),
                                "multipart/mixed; boundary=b" + std::to_string(kMaxMimeDepth));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "MIME parts nested deeper than 64 levels");

  std::string many;
  // Builds 10001 small parts side by side, one past the limit, so the count alone must fail the
  // read without any nesting.
  for (size_t i = 0; i < kMaxMimeParts + 1; ++i) many += "--b\nContent-Type: text/plain\n\nx\n";
  auto wide = extract_mime_body(many, "multipart/mixed; boundary=b");
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error(), "more than 10000 MIME parts");
}

using EmlFile = DocumentFiles;

TEST_F(EmlFile, WholeMessages) {
  struct Case {
    const char* what;
    std::string message;
    std::string markdown;
  };
  // With no header lines to print, three newlines stand between the title and the rule. A missing
  // Subject gives "Untitled email", but an empty one leaves the title empty. A single-part message
  // without a type is read as text and still has its transfer encoding undone, unlike an untyped
  // part inside a multipart body, which is left out.
  const Case cases[] = {
      {"plain message with all header lines",
       "From: Ann <ann@example.com>\nTo: bob@example.com\nCc: cy@example.com\nDate: Fri, 15 Mar 2024 14:25:01 "
       "+0100\nSubject:  Weekly =?UTF-8?B?bm90ZXM=?= \n\nHello Bob,\n\nsee you.\n",
       "# Email: Weekly notes\n\n**From:** Ann <ann@example.com>\n**To:** bob@example.com\n**Cc:** "
       "cy@example.com\n**Date:** Fri, 15 Mar 2024 14:25:01 +0100\n\n---\n\nHello Bob,\n\nsee you.\n"},
      {"no subject header", "From: a@b\n\nbody", "# Email: Untitled email\n\n**From:** a@b\n\n---\n\nbody\n"},
      {"empty subject", "Subject:\n\nbody", "# Email: \n\n\n---\n\nbody\n"},
      {"no empty line: all headers, empty body", "Subject: only headers\nFrom: x@y",
       "# Email: only headers\n\n**From:** x@y\n\n---\n\n\n"},
      {"bare carriage returns are line ends", "Subject: cr\rFrom: q@r\r\rline one\rline two\r",
       "# Email: cr\n\n**From:** q@r\n\n---\n\nline one\nline two\n"},
      {"single-part HTML", "Content-Type: TEXT/HTML; charset=utf-8\n\n<p>Hi</p><p>there</p>",
       "# Email: Untitled email\n\n\n---\n\nHi\n\nthere\n"},
      {"single part without a type is text", "Content-Transfer-Encoding: base64\n\nSGVsbG8=\n",
       "# Email: Untitled email\n\n\n---\n\nHello\n"},
      {"multipart message",
       "Subject: m\nContent-Type: multipart/alternative; boundary=\"XyZ\"\n\n--XyZ\r\n"
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nCaf=C3=A9\r\n--XyZ--\r\n",
       "# Email: m\n\n\n---\n\nCaf\xC3\xA9\n"},
  };
  for (const Case& c : cases) {
    auto got = extract_eml(file("m.eml", c.message));
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
    EXPECT_EQ(*got, c.markdown) << c.what;
  }
}

TEST_F(EmlFile, UnreadableOrNotUtf8Fails) {
  // The bytes FF and FE never occur in UTF-8. Valid headers before them do not help, because the
  // file is accepted or refused as a whole.
  auto bad = extract_eml(file("m.eml", "Subject: x\n\n\xFF\xFE"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "Failed to read EML file as UTF-8 text: the file is not valid UTF-8");
  auto missing = extract_eml(dir_ / "none.eml");
  EXPECT_EQ(missing.error(), "Failed to read EML file as UTF-8 text: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace core::document_extractor
