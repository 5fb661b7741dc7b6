/*
 * Turns HTML into plain text by rewriting a string in passes, without parsing a tree. The tag
 * patterns run first and entities are decoded after them, so that text such as "&lt;c&gt;" ends as
 * "<c>" instead of being removed as a tag. White space is trimmed last, once the replacements have
 * made the final lines.
 */
#include "core/document_extractor/html_to_text.h"

#include <array>
#include <memory>

#include <re2/re2.h>

#include "core/base/utf8.h"
#include "core/document_extractor/text_lines.h"

namespace core::document_extractor {
namespace {

struct TagRule {
  const char* pattern;
  const char* replacement;
};

// Applied in this order, each to the whole text.
constexpr std::array<TagRule, 7> kTagRules = {{
    {R"((?i)<\s*br\s*/?\s*>)", "\n"},
    {R"((?i)</\s*p\s*>)", "\n\n"},
    {R"((?i)</\s*div\s*>)", "\n"},
    {R"((?i)</\s*li\s*>)", "\n"},
    {R"((?i)<\s*li[^>]*>)", "- "},
    {R"((?i)</\s*h[1-6]\s*>)", "\n\n"},
    {R"((?s)<[^>]+>)", ""},
}};

// Decoded in this order, so "&amp;lt;" ends as "<".
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities = {{
    {"&nbsp;", " "},
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
}};

// The patterns compile once, on the first call; rule i must stay at the index of its replacement
// in kTagRules.
const std::array<std::unique_ptr<RE2>, kTagRules.size()>& compiled_rules() {
  static const auto rules = [] {
    std::array<std::unique_ptr<RE2>, kTagRules.size()> out;
    for (size_t i = 0; i < kTagRules.size(); ++i) out[i] = std::make_unique<RE2>(kTagRules[i].pattern);
    return out;
  }();
  return rules;
}

// `from` must not be empty, or `pos` would never advance. Inserted text is not searched again, and
// `pos` still at 0 means no hit, so the text stays as it is.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  if (pos == 0) return;
  out.append(text, pos);
  text = std::move(out);
}

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string text(html);
  const auto& rules = compiled_rules();
  for (size_t i = 0; i < rules.size(); ++i) RE2::GlobalReplace(&text, *rules[i], kTagRules[i].replacement);
  for (const auto& [entity, replacement] : kEntities) replace_all(text, entity, replacement);

  std::string joined;
  joined.reserve(text.size());
  bool first = true;
  for (std::string_view line : split_lines(text)) {
    if (!first) joined += '\n';
    joined.append(trim_end_unicode_whitespace(line));
    first = false;
  }
  return std::string(base::trim_unicode_whitespace(joined));
}

}  // namespace core::document_extractor
