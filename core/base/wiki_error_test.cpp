/*
 * Checks the exact text each error kind produces and that a reason code changes none of it. One
 * test runs a table of errors through message(), display_wiki_error() and causes(); the other
 * compares two errors that differ only in their reason.
 */
#include "core/base/wiki_error.h"

#include <gtest/gtest.h>

namespace core::base {
namespace {

struct ErrorCase {
  WikiError error;
  std::string message;
  std::vector<std::string> causes;
};

TEST(WikiErrorTest, MessagesAndCauses) {
  const ErrorCase cases[] = {
      {WikiError::io("No such file or directory (os error 2)"),
       "io error: No such file or directory (os error 2)",
       {"No such file or directory (os error 2)"}},
      {WikiError::sql("no such table: x"), "sqlite error: no such table: x", {"no such table: x"}},
      {WikiError::pool("timed out waiting for connection"),
       "pool error: timed out waiting for connection",
       {"timed out waiting for connection"}},
      {WikiError::parse("a.md", "bad"), "parse error in a.md: bad", {}},
      {WikiError::outside_root("/tmp/x.md"), "path outside wiki root: /tmp/x.md", {}},
      {WikiError::block_not_found("b-1"), "block not found: b-1", {}},
      {WikiError::page_not_found("pages/a.md"), "page not found: pages/a.md", {}},
      {WikiError::ambiguous_page("a", {"pages/a.md", "concepts/a.md"}),
       "ambiguous page: a -> [\"pages/a.md\", \"concepts/a.md\"]",
       {}},
      {WikiError::ambiguous_page("a", {}), "ambiguous page: a -> []", {}},
      {WikiError::ref_cycle({"say \"hi\"", "back\\slash"}),
       "ref cycle detected: [\"say \\\"hi\\\"\", \"back\\\\slash\"]",
       {}},
      {WikiError::ref_cycle({std::string("t\tn\n\x01", 5)}), "ref cycle detected: [\"t\\tn\\n\\u{1}\"]", {}},
      {WikiError::migration("0002_x: boom"), "schema migration failed: 0002_x: boom", {}},
      {WikiError::other("invalid page path: /x"), "other: invalid page path: /x", {}},
      {WikiError::json("EOF while parsing a value at line 1 column 0"),
       "other: json: EOF while parsing a value at line 1 column 0",
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(display_wiki_error(c.error), c.message);
    // The message labels a failure because two differing cause lists alone would not tell which
    // row they came from.
    EXPECT_EQ(c.error.causes(), c.causes) << c.message;
  }
}

// The reason code tells errors apart for callers and changes no output.
TEST(WikiErrorTest, ReasonIsNeitherMessageNorEquality) {
  const WikiError plain = WikiError::other("wiki workflow task not found: t");
  const WikiError coded = WikiError::other("wiki workflow task not found: t", WikiError::Reason::TaskNotFound);
  // The reasons must be seen to differ first; otherwise the equal texts and the final comparison
  // would prove nothing about ignoring them.
  EXPECT_EQ(plain.reason, WikiError::Reason::None);
  EXPECT_EQ(coded.reason, WikiError::Reason::TaskNotFound);
  EXPECT_EQ(coded.message(), plain.message());
  EXPECT_EQ(coded.debug_string(), plain.debug_string());
  EXPECT_EQ(coded, plain);
}

}  // namespace
}  // namespace core::base
