#pragma once
// Test data: the page parser's worked example, a page with frontmatter, two
// headings, a paragraph with a link and a tag, nested list items, a quote,
// an anchored code block and a property paragraph that folds into the
// heading before it. Its file lines 1 to 23 are the lines the tests name.

#include <string_view>

namespace core::test_support {

inline constexpr std::string_view kWorkedExamplePage =
    "---\n"
    "title: Demo\n"
    "tags: [a, b]\n"
    "---\n"
    "# Intro ^b-Qx11Wz22\n"
    "\n"
    "First paragraph with [[Other]] and #tag.\n"
    "\n"
    "## Details\n"
    "\n"
    "- item one\n"
    "  - nested item\n"
    "- item two\n"
    "\n"
    "> quoted text\n"
    "\n"
    "```sql ^b-Km33Pr44\n"
    "select 1;\n"
    "```\n"
    "\n"
    "# Second\n"
    "\n"
    "status:: done\n";

}  // namespace core::test_support
