/*
 * Runs html_to_text over a table of inputs and exact results, which fix the order of the passes as
 * well as the replacements.
 */
#include "core/document_extractor/html_to_text.h"

#include <gtest/gtest.h>

namespace core::document_extractor {
namespace {

TEST(HtmlToText, Table) {
  struct Case {
    std::string_view html;
    std::string_view text;
  };
  // In the second row both paragraph ends become two line breaks, giving "One\n\nTwo\n\n"; the
  // trim of the whole then drops the last two, as it does for other closing tags at the end.
  const Case cases[] = {
      {"a<br>b<BR/>c< br / >d<Br\t>e", "a\nb\nc\nd\ne"},
      {"<p>One</p><P>Two</ P >", "One\n\nTwo"},
      {"<div>x</div><div>y</DIV>", "x\ny"},
      {"<ul><li class=\"a\">one</li><LI>two</li></ul>", "- one\n- two"},
      {"<link rel=\"x\">after", "- after"},
      {"<h1>Title</h1>Body<h6>S</h6>", "Title\n\nBodyS"},
      {"<script>var a = 1;</script><style>p{}</style>", "var a = 1;p{}"},
      {"<span\nclass=\"x\">multi-line tag</span>", "multi-line tag"},
      {"&nbsp;a&amp;b &lt;c&gt; &quot;d&quot; &#39;e&#39;", "a&b <c> \"d\" 'e'"},
      {"&amp;lt; stays decoded twice", "< stays decoded twice"},
      {"&#60; &copy; stay", "&#60; &copy; stay"},
      {"  line one   \n\n   line two \t\n  ", "line one\n\n   line two"},
      {"a\r\nb", "a\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace core::document_extractor
