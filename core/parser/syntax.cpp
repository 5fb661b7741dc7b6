#include "core/parser/syntax.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <string>

#include "core/base/utf8.h"
#include "core/parser/id.h"

namespace core::parser {
namespace {

using records::RefKind;

// RE2's \s is ASCII only; this class is the Unicode White_Space set.
constexpr std::string_view kWs =
    "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";

// Expands the placeholders of a pattern text: "\s" becomes the white-space
// class and "{}" the block id form.
std::string expand(std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "\\s") {
      out += kWs;
      ++i;
    } else if (pattern.substr(i, 2) == "{}") {
      out += kBlockIdPattern;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

const re2::RE2& compile(std::string_view pattern) {
  // Deliberately leaked: the patterns live until the process ends.
  return *new re2::RE2(expand(pattern));
}

size_t offset_in(std::string_view text, const re2::StringPiece& part) {
  return static_cast<size_t>(part.data() - text.data());
}

size_t end_in(std::string_view text, const re2::StringPiece& part) { return offset_in(text, part) + part.size(); }

std::string_view view_of(const re2::StringPiece& piece) { return {piece.data(), piece.size()}; }

// Calls fn(groups) for every match, left to right and without overlap; a
// search resumes at the end of the previous match. groups[0] is the whole
// match, groups[1] group 1. None of the patterns can match empty text.
// `required` is a literal that every match contains: without it the search
// is skipped (a cheap test that spares most texts the regular expression).
template <typename Fn>
void for_each_match(const re2::RE2& re, std::string_view required, std::string_view text, Fn&& fn) {
  if (text.find(required) == std::string_view::npos) return;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos < text.size() && re.Match(input, pos, text.size(), re2::RE2::UNANCHORED, groups, 2)) {
    fn(groups);
    size_t end = end_in(text, groups[0]);
    pos = end > pos ? end : pos + 1;
  }
}

// Disjoint claimed byte spans [start, end), keyed by start.
class ClaimedSpans {
 public:
  bool overlaps(size_t start, size_t end) const {
    auto it = spans_.lower_bound(end);
    if (it == spans_.begin()) return false;
    --it;  // the span with the largest start below `end`, which also has the largest end
    return it->second > start;
  }
  void claim(size_t start, size_t end) { spans_[start] = end; }

 private:
  std::map<size_t, size_t> spans_;
};

RefKind link_kind(std::string_view target) {
  LinkTarget parts = parse_link_target(target);
  if (parts.block) return RefKind::BlockRef;
  if (parts.heading) return RefKind::Heading;
  return RefKind::PageLink;
}

std::string_view trim(std::string_view text) { return base::trim_unicode_whitespace(text); }

// Length of the white-space character that starts at `pos`, 0 when the
// character there is not white space (or not a valid sequence start).
size_t whitespace_length_at(std::string_view text, size_t pos) {
  size_t next = pos;
  const char32_t cp = base::next_scalar(text, next);  // U+FFFD for an invalid byte: no white space
  return base::is_unicode_whitespace(cp) ? next - pos : 0;
}

}  // namespace

// Group 1: the anchor's block id.
const re2::RE2& ANCHOR_PATTERN() {
  static const re2::RE2& re = compile("(?:^|\\s+)\\^({})\\s*$");
  return re;
}

// Group 1: the embed target.
const re2::RE2& EMBED_PATTERN() {
  static const re2::RE2& re = compile("!\\[\\[([^\\]]+)\\]\\]");
  return re;
}

// Group 1: the link target; the leading character (not "!") belongs to the
// match but not to the link.
const re2::RE2& WIKI_LINK_PATTERN() {
  static const re2::RE2& re = compile("(?:^|[^!])\\[\\[([^\\]]+)\\]\\]");
  return re;
}

// Group 1: the referenced block id.
const re2::RE2& BLOCK_REF_PATTERN() {
  static const re2::RE2& re = compile("\\(\\(({})\\)\\)");
  return re;
}

// Group 1: the property key.
const re2::RE2& PROPERTY_PATTERN() {
  static const re2::RE2& re = compile("(?:^|\\s)([A-Za-z_][A-Za-z0-9_-]*)\\s*::");
  return re;
}

// Group 1: the tag name without "#".
const re2::RE2& TAG_PATTERN() {
  static const re2::RE2& re = compile("(?:^|\\s)#([A-Za-z][A-Za-z0-9_/-]*)");
  return re;
}

// Group 1: the alternative text; group 2: the destination.
const re2::RE2& IMAGE_LINE_PATTERN() {
  static const re2::RE2& re = compile("^\\s*!\\[([^\\]]*)\\]\\(([^)]+)\\)\\s*$");
  return re;
}

// Group 1: the image path (lower-case extensions only).
const re2::RE2& IMAGE_EMBED_LINE_PATTERN() {
  static const re2::RE2& re = compile("^\\s*!\\[\\[([^\\]]+\\.(?:png|jpe?g|gif|webp|svg|bmp|tiff?))\\]\\]\\s*$");
  return re;
}

std::vector<InlineRef> extract_inline_refs(std::string_view text) {
  std::vector<InlineRef> refs;
  ClaimedSpans claimed;

  for_each_match(EMBED_PATTERN(), "![[", text, [&](const re2::StringPiece* g) {
    size_t start = offset_in(text, g[0]);
    size_t end = end_in(text, g[0]);
    if (claimed.overlaps(start, end)) return;
    claimed.claim(start, end);
    refs.push_back({RefKind::Embed, std::string(view_of(g[0])), start});
  });

  for_each_match(WIKI_LINK_PATTERN(), "[[", text, [&](const re2::StringPiece* g) {
    size_t start = offset_in(text, g[1]) - 2;  // the two opening brackets
    size_t end = end_in(text, g[1]) + 2;       // the two closing brackets
    if (claimed.overlaps(start, end)) return;
    claimed.claim(start, end);
    refs.push_back({link_kind(view_of(g[1])), std::string(text.substr(start, end - start)), start});
  });

  for_each_match(BLOCK_REF_PATTERN(), "((b-", text, [&](const re2::StringPiece* g) {
    size_t start = offset_in(text, g[0]);
    size_t end = end_in(text, g[0]);
    if (claimed.overlaps(start, end)) return;
    claimed.claim(start, end);
    refs.push_back({RefKind::BlockRef, std::string(view_of(g[0])), start});
  });

  // Tags are tested by their name's span and claim nothing.
  for_each_match(TAG_PATTERN(), "#", text, [&](const re2::StringPiece* g) {
    size_t start = offset_in(text, g[1]);
    if (claimed.overlaps(start, end_in(text, g[1]))) return;
    refs.push_back({RefKind::Tag, "#" + std::string(view_of(g[1])), start - 1});
  });

  std::stable_sort(refs.begin(), refs.end(),
                   [](const InlineRef& a, const InlineRef& b) { return a.offset < b.offset; });
  return refs;
}

LinkTarget parse_link_target(std::string_view target) {
  LinkTarget result;
  std::string_view text = trim(target);
  if (text.empty()) return result;

  std::string_view page_part = text;
  std::optional<std::string_view> fragment;
  if (size_t hash = text.find('#'); hash != std::string_view::npos) {
    page_part = trim(text.substr(0, hash));
    fragment = trim(text.substr(hash + 1));
  }

  if (!page_part.empty()) {
    std::string_view page = page_part;
    while (page.size() >= 3 && page.substr(page.size() - 3) == ".md") page.remove_suffix(3);
    result.page = std::string(page);
  }

  if (!fragment || fragment->empty()) return result;
  if (fragment->front() == '^') {
    std::string_view block = *fragment;
    while (!block.empty() && block.front() == '^') block.remove_prefix(1);
    block = trim(block);
    if (!block.empty()) result.block = std::string(block);
  } else {
    result.heading = std::string(*fragment);
  }
  return result;
}

std::pair<std::string, std::optional<std::string>> split_anchor(std::string_view text) {
  re2::StringPiece groups[2];
  if (text.find("^b-") == std::string_view::npos ||
      !ANCHOR_PATTERN().Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, groups,
                              2)) {
    return {std::string(text), std::nullopt};
  }
  // The match always runs to the end of the text.
  return {std::string(text.substr(0, offset_in(text, groups[0]))), std::string(view_of(groups[1]))};
}

std::optional<std::string> find_anchor(std::string_view text) {
  re2::StringPiece groups[2];
  if (text.find("^b-") == std::string_view::npos ||
      !ANCHOR_PATTERN().Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, groups,
                              2)) {
    return std::nullopt;
  }
  return std::string(view_of(groups[1]));
}

std::optional<std::vector<Property>> parse_property_line(std::string_view line) {
  std::string_view text = trim(line);
  if (text.empty()) return std::nullopt;

  struct KeyMatch {
    std::string_view key;
    size_t key_start;
    size_t match_end;
  };
  std::vector<KeyMatch> matches;
  for_each_match(PROPERTY_PATTERN(), "::", text, [&](const re2::StringPiece* g) {
    matches.push_back({view_of(g[1]), offset_in(text, g[1]), end_in(text, g[0])});
  });
  if (matches.empty()) return std::nullopt;
  if (!trim(text.substr(0, matches.front().key_start)).empty()) return std::nullopt;

  std::vector<Property> properties;
  for (size_t i = 0; i < matches.size(); ++i) {
    size_t value_end = i + 1 < matches.size() ? matches[i + 1].key_start : text.size();
    std::string_view value = trim(text.substr(matches[i].match_end, value_end - matches[i].match_end));
    if (value.empty()) return std::nullopt;
    properties.emplace_back(std::string(matches[i].key), std::string(value));
  }
  return properties;
}

std::vector<Property> extract_properties(std::string_view text) {
  std::vector<Property> properties;
  for (std::string_view line : split_lines(text)) {
    if (auto found = parse_property_line(line)) {
      properties.insert(properties.end(), std::make_move_iterator(found->begin()),
                        std::make_move_iterator(found->end()));
    }
  }
  return properties;
}

std::optional<MediaLine> parse_media_line(std::string_view text) {
  if (text.find("![") == std::string_view::npos) return std::nullopt;
  re2::StringPiece input(text.data(), text.size());
  std::string alt;
  std::string path;
  if (re2::RE2::PartialMatch(input, IMAGE_LINE_PATTERN(), &alt, &path)) return MediaLine{alt, path};
  if (!re2::RE2::PartialMatch(input, IMAGE_EMBED_LINE_PATTERN(), &path)) return std::nullopt;

  // The alternative text is the file stem: the last path component without
  // its last extension; a name whose only dot is its first character is kept whole.
  std::string_view name = path;
  if (size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return MediaLine{std::string(name), path};
}

std::optional<std::string> math_block_content(std::string_view text) {
  std::string without_anchor = split_anchor(trim(text)).first;
  std::string_view body = trim(without_anchor);
  if (body.size() < 4 || body.substr(0, 2) != "$$" || body.substr(body.size() - 2) != "$$") return std::nullopt;

  while (body.substr(0, 2) == "$$") body.remove_prefix(2);
  while (body.size() >= 2 && body.substr(body.size() - 2) == "$$") body.remove_suffix(2);
  body = trim(body);

  // A leading "^id " names the block inside the delimiters; it is dropped.
  if (body.size() > 1 && body.front() == '^') {
    for (size_t i = 1; i < body.size(); ++i) {
      if (whitespace_length_at(body, i) == 0) continue;
      std::string probe = " ^" + std::string(body.substr(1, i - 1));
      if (find_anchor(probe)) body = trim(body.substr(i));
      break;
    }
  }

  std::string content;
  bool first = true;
  for (std::string_view line : split_lines(body)) {
    if (!is_not_anchor_line(line)) continue;
    if (!first) content += '\n';
    content += line;
    first = false;
  }
  if (content.empty()) return std::nullopt;
  return content;
}

bool is_not_anchor_line(std::string_view line) {
  if (line.find("^b-") == std::string_view::npos) return true;
  std::string probe = " " + std::string(line);
  return !re2::RE2::PartialMatch(probe, ANCHOR_PATTERN());
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    size_t space = whitespace_length_at(text, pos);
    if (space > 0) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, pos - word_start));
      word_start = std::string_view::npos;
      pos += space;
    } else {
      if (word_start == std::string_view::npos) word_start = pos;
      ++pos;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string_view trim_start_whitespace(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len = whitespace_length_at(text, pos);
    if (len == 0) break;
    pos += len;
  }
  return text.substr(pos);
}

}  // namespace core::parser
