#include "core/parser/ast.h"

#include "core/base/utf8.h"
#include "core/parser/block_builder.h"
#include "core/parser/frontmatter.h"
#include "core/parser/markdown_events.h"
#include "core/parser/parse_memory.h"

namespace core::parser {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first line of the body that, less its leading white space, begins with
// "# ": the rest of it without its anchor, trimmed. Plain text scan: a "# "
// line inside a code block counts, setext and "##" headings do not.
std::string title_from_body(std::string_view body) {
  for (std::string_view line : split_lines(body)) {
    line = trim_start_whitespace(line);
    if (line.substr(0, 2) != "# ") continue;
    std::string without_anchor = split_anchor(line.substr(2)).first;
    return std::string(base::trim_unicode_whitespace(without_anchor));
  }
  return {};
}

// The parse itself, under whatever memory bound the caller installed.
ParsedPage parse_under_current_bound(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());

  ParsedPage page;
  FrontmatterSplit split = split_frontmatter(text);
  page.frontmatter = std::move(split.frontmatter);

  const records::json::JsonValue* title = page.frontmatter.find("title");
  page.title = title && title->is_string() ? title->as_string() : title_from_body(split.body);

  BlockBuilder builder(split.line_offset);
  walk_markdown(split.body, [&builder](const MarkdownEvent& event) { builder.handle(event); });
  page.blocks = builder.finish();

  for (const ParsedBlock& block : page.blocks) {
    if (!block.has_anchor) page.has_unanchored_blocks = true;
  }
  return page;
}

}  // namespace

ParsedPage parse_page(std::string_view text) { return parse_under_current_bound(text); }

tl::expected<ParsedPage, std::string> parse_page_bounded(std::string_view text) {
  ParseMemory memory(parse_memory_limit(text.size()));
  ParsedPage page = parse_under_current_bound(text);
  if (memory.exceeded()) {
    return tl::unexpected("page too complex to index: reading it takes more than " + std::to_string(memory.limit()) +
                          " bytes of memory (deep nesting, or long runs of brackets or emphasis)");
  }
  return page;
}

}  // namespace core::parser
