/*
 * Builds one page as a single string, appending frontmatter, headings and randomly chosen blocks
 * to `out_`. `render()` drives it: it sets a size target, gives each planned heading a share of
 * the remaining bytes, and draws pieces until that share is filled. The block methods call the
 * inline ones, down to single links and words. They all share `out_`, the random generator and the
 * position in the page's anchor list, so adding, removing or reordering one draw changes the text
 * that follows it on the page.
 */
#include "bench/page_text.h"

#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "bench/rng.h"
#include "bench/vocabulary.h"

namespace bench {
namespace {

// Changes ASCII letters only, whatever the locale; bytes of multi-byte characters pass through
// unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

// A YAML scalar: plain when that reads back as the same string, else double-quoted.
std::string yaml_scalar(std::string_view text) {
  // A colon and space would start a mapping, a space and # a comment, and a leading digit could
  // read back as a number. The `empty()` test must come before `front()`, which is undefined on an
  // empty view; empty text becomes a pair of quotes.
  const bool plain = text.find(": ") == std::string_view::npos && text.find(" #") == std::string_view::npos &&
                     text.find('"') == std::string_view::npos && !text.empty() &&
                     std::string_view("-?:,[]{}#&*!|>'\"%@`0123456789").find(text.front()) == std::string_view::npos;
  if (plain) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // Quotes and backslashes are the characters escaped here: say "hi" becomes "say \"hi\"".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The values are the column indexes of `kPieceWeights`, and `draw_piece()` casts a column back to
// a Piece. A new piece goes before `kPieceCount` and needs a weight in each row and a case in
// `piece()`; a row left short is filled with zeros, so the piece would never be drawn there.
enum Piece : int {
  kParagraph,
  kBullets,
  kNumbered,
  kTasks,
  kCode,
  kTable,
  kQuote,
  kMath,
  kImage,
  kProperties,
  kEmbed,
  kSubheading,
  kPieceCount
};

// Weights per page kind (they sum to 1000 per row).
constexpr uint32_t kPieceWeights[kKindCount][kPieceCount] = {
    {380, 130, 60, 10, 80, 60, 40, 40, 30, 60, 40, 70},   // concept
    {400, 130, 80, 20, 30, 50, 120, 10, 30, 60, 20, 50},  // source
    {340, 150, 80, 80, 80, 70, 20, 0, 40, 60, 30, 50},    // page
    {320, 300, 40, 120, 30, 20, 30, 0, 20, 60, 20, 40},   // daily
    {640, 80, 60, 0, 40, 90, 60, 10, 20, 0, 0, 0},        // raw
};
constexpr bool weights_are_per_mille() {
  for (const auto& row : kPieceWeights) {
    uint32_t sum = 0;
    for (uint32_t w : row) sum += w;
    if (sum != 1000) return false;
  }
  return true;
}
// `draw_piece()` draws below 1000. A smaller sum would turn the remainder into extra paragraphs, a
// larger one would cut off the last columns.
static_assert(weights_are_per_mille());
// Per-mille chance of a wiki link in each slot of a sentence, per page kind.
constexpr uint32_t kLinkChance[kKindCount] = {200, 150, 180, 250, 40};
// Per-mille chance that a paragraph ends with tags, per page kind.
constexpr uint32_t kTagChance[kKindCount] = {300, 250, 250, 300, 50};

// Renders one page once: `render()` moves the text out and uses up the anchors, so each page needs
// a new object. It keeps references to the plan, which must outlive it.
class PageText {
 public:
  // `self` must be a valid index into `plan.pages`. Multiplying by an odd constant maps different
  // pages to different seeds, and the + 1 keeps page 0 from using `kSeed` unchanged.
  PageText(const WikiPlan& plan, uint32_t self)
      : plan_(plan),
        page_(plan.pages[self]),
        kind_(page_.kind),
        rng_(kSeed ^ (uint64_t(self) + 1) * 0x9e3779b97f4a7c15ULL) {}

  std::string render() {
    out_.reserve(8192);
    // A soft target in bytes, frontmatter included: 2700 to 5899 for raw pages, 2300 to 5299 for
    // the others. Pieces are appended whole, so a page can end above it.
    const std::size_t target = kind_ == kRaw ? 2700 + rng_.below(3200) : 2300 + rng_.below(3000);
    frontmatter();
    out_ += "# ";
    out_ += page_.title;
    if (rng_.chance(60)) append_anchor();
    out_ += "\n\n";
    if (kind_ != kDaily) paragraph(2, 4);
    for (std::size_t s = 0; s < page_.headings.size(); ++s) {
      const std::string& heading = page_.headings[s];
      out_ += "## ";
      out_ += heading;
      if (rng_.chance(80)) append_anchor();
      out_ += "\n\n";
      const std::size_t left = target > out_.size() ? target - out_.size() : 0;
      // Shares what is left among the sections still to come, so an overlong section shortens the
      // later ones. With a target of 4000, 1000 bytes written and 3 headings, the first ends near
      // 2000; if it really ends at 2300, the next gets 1700 / 2 = 850. Once the target is passed,
      // a section gets only its opening.
      const std::size_t section_end = out_.size() + left / (page_.headings.size() - s);
      special_opening(heading);
      while (out_.size() < section_end) piece(draw_piece());
    }
    // Anchors that found no block yet close the page.
    while (next_anchor_ < page_.anchors.size()) {
      sentence();
      append_anchor();
      out_ += "\n\n";
    }
    // Each block ends with a blank line, so removing one character leaves exactly one line feed.
    out_.pop_back();  // one final line feed
    return std::move(out_);
  }

 private:
  void frontmatter() {
    const bool has = kind_ == kDaily ? rng_.chance(600) : rng_.chance(920);
    if (!has) return;
    out_ += "---\n";
    if (kind_ != kDaily || rng_.chance(500)) out_ += fmt::format("title: {}\n", yaml_scalar(page_.title));
    std::vector<std::string_view> tags;
    if (kind_ == kDaily) tags.push_back("daily");
    if (kind_ == kRaw) tags.push_back("raw");
    for (int n = rng_.range(1, 3); n > 0; --n) {
      const std::string_view tag = rng_.pick_skewed(words::kTags);
      // A repeated tag is dropped, not drawn again. The list is never empty, because the first
      // draw always counts unless the page kind has already added that tag.
      bool seen = false;
      for (auto t : tags) seen = seen || t == tag;
      if (!seen) tags.push_back(tag);
    }
    out_ += "tags: [";
    for (std::size_t i = 0; i < tags.size(); ++i) out_ += fmt::format("{}{}", i ? ", " : "", tags[i]);
    out_ += "]\n";
    const std::string created = date_text(page_.created_day);
    if (kind_ == kDaily) {
      out_ += fmt::format("date: {}\n", created);
      return close_frontmatter();
    }
    // The update day is an offset from the creation day that starts at 0, so it is never earlier.
    out_ += fmt::format("created: {}\nupdated: {}\n", created, date_text(page_.created_day + rng_.range(0, 400)));
    if (kind_ == kSource) {
      // The names are drawn in separate statements because C++ leaves the evaluation order of
      // function arguments open; two draws inside one call could swap between compilers and change
      // the page.
      const std::string_view first = rng_.pick(words::kSurnames);
      const std::string_view second = rng_.pick(words::kSurnames);
      out_ += fmt::format("authors: [{}, {}]\nyear: {}\nurl: https://example.org/papers/{}\n", first, second,
                          rng_.range(2012, 2025), slug(page_.title));
    } else if (kind_ == kRaw) {
      out_ += fmt::format("source_file: raw/files/{}.pdf\n", slug(page_.title));
    } else if (rng_.chance(400)) {
      static constexpr std::string_view kStatus[] = {"draft", "review", "stable", "archived"};
      out_ += fmt::format("status: {}\n", rng_.pick(kStatus));
    }
    close_frontmatter();
  }
  void close_frontmatter() { out_ += "---\n"; }

  Piece draw_piece() {
    // Walks the row, subtracting each weight it passes. On a concept page, 500 is not below 380,
    // leaving 120, which is below 130 and gives bullets. As the rows sum to 1000, the loop always
    // returns.
    uint32_t r = rng_.below(1000);
    for (int p = 0; p < kPieceCount; ++p) {
      if (r < kPieceWeights[kind_][p]) return Piece(p);
      r -= kPieceWeights[kind_][p];
    }
    return kParagraph;
  }

  // Headings are matched exactly, and others open with a paragraph. The opening is written even
  // when the section has no bytes left, so no section is empty, and its length counts towards the
  // section's share.
  void special_opening(std::string_view heading) {
    if (heading == "Tasks") return list(kTasks, rng_.range(3, 7));
    if (heading == "Quotes") return quote();
    if (heading == "Formulation") return math();
    if (heading == "Related" || heading == "References" || heading == "Reading" || heading == "Resources") {
      return link_list();
    }
    piece(kParagraph);
  }

  void piece(Piece p) {
    switch (p) {
      case kParagraph:
        return paragraph(1, 5);
      case kBullets:
        return list(kBullets, rng_.range(2, 6));
      case kNumbered:
        return list(kNumbered, rng_.range(2, 5));
      case kTasks:
        return list(kTasks, rng_.range(2, 5));
      case kCode:
        return code();
      case kTable:
        return table();
      case kQuote:
        return quote();
      case kMath:
        return math();
      case kImage:
        return image();
      case kProperties:
        return properties();
      case kEmbed:
        return embed_line();
      case kSubheading:
        return subheading();
      default:
        return;
    }
  }

  // --- inline pieces -------------------------------------------------------

  uint32_t pick_target() {
    // Chance of each page kind as a link target, walked like the piece weights: 720 - 550 - 150
    // leaves 20, which is below 150 and selects the third kind.
    static constexpr uint32_t kTargetWeights[kKindCount] = {550, 150, 150, 100, 50};
    uint32_t r = rng_.below(1000);
    int kind = 0;
    while (kind < kKindCount - 1 && r >= kTargetWeights[kind]) r -= kTargetWeights[kind++];
    // A kind without pages passes its share to the next kind, wrapping around at the end. At least
    // one kind must have pages, since the draw below needs a pool that is not empty.
    for (int tries = 0; plan_.by_kind[kind].empty() && tries < kKindCount; ++tries) kind = (kind + 1) % kKindCount;
    const auto& pool = plan_.by_kind[kind];
    return pool[rng_.skewed(uint32_t(pool.size()))];
  }

  void append_link() {
    // One draw decides the form, and a form the target can't supply falls through to the next
    // test. With 50, a target with headings gets a heading link, one with only anchors an anchor
    // link, and one with neither a path link.
    const uint32_t r = rng_.below(1000);
    if (r < 20) {
      const std::string_view head = rng_.pick(words::kConceptHeads);
      out_ += fmt::format("[[Unwritten {} Note {}]]", head, rng_.below(500));
      return;
    }
    const PagePlan& target = plan_.pages[pick_target()];
    if (r < 90 && !target.headings.empty()) {
      const auto& h = target.headings[rng_.below(uint32_t(target.headings.size()))];
      out_ += fmt::format("[[{}#{}]]", target.title, h);
    } else if (r < 120 && !target.anchors.empty()) {
      const auto& a = target.anchors[rng_.below(uint32_t(target.anchors.size()))];
      out_ += fmt::format("[[{}#^{}]]", target.title, a);
    } else if (r < 160) {
      // Cuts the three characters of the .md extension: concepts/Attention.md is linked as
      // concepts/Attention.
      out_ += fmt::format("[[{}]]", std::string_view(target.path).substr(0, target.path.size() - 3));
    } else {
      out_ += fmt::format("[[{}]]", target.title);
    }
  }

  void append_embed() {
    const PagePlan& target = plan_.pages[pick_target()];
    if (!target.anchors.empty() && rng_.chance(300)) {
      out_ += fmt::format("![[{}#^{}]]", target.title, target.anchors[rng_.below(uint32_t(target.anchors.size()))]);
    } else {
      out_ += fmt::format("![[{}]]", target.title);
    }
  }

  void append_block_ref() {
    if (plan_.anchors.empty() || rng_.chance(10)) {
      // Draws again until the id is not a planned anchor; otherwise the reference could resolve.
      std::string id = new_block_id(rng_);
      while (plan_.anchor_ids.count(id) > 0) id = new_block_id(rng_);
      out_ += fmt::format("(({}))", id);  // a dead block reference
      return;
    }
    // An entry holds a page index and an index into that page's anchors; the page may be the
    // current one.
    const auto [page, index] = plan_.anchors[rng_.below(uint32_t(plan_.anchors.size()))];
    out_ += fmt::format("(({}))", plan_.pages[page].anchors[index]);
  }

  // Appends the page's next planned anchor, after `separator`: " " puts it at the end of the block's
  // last line, "\n\n" makes it a paragraph of its own that the parser folds into the block before.
  void append_anchor(std::string_view separator = " ") {
    // Does nothing when no anchor is left, so callers need not check first. Advancing the index
    // uses each anchor once and in plan order, and lets the closing loop in `render()` end.
    if (next_anchor_ < page_.anchors.size()) out_ += fmt::format("{}^{}", separator, page_.anchors[next_anchor_++]);
  }
  // True only if an anchor is left, so a caller may adjust the text around it beforehand. Without
  // one, no random number is drawn.
  bool anchor_due(uint32_t per_mille) { return next_anchor_ < page_.anchors.size() && rng_.chance(per_mille); }

  void noun_phrase() {
    const std::string_view determiner = rng_.pick(words::kDeterminers);
    const std::string_view adjective = rng_.chance(450) ? rng_.pick(words::kAdjectives) : std::string_view();
    const std::string_view noun = rng_.pick_skewed(words::kNouns);
    // The article must fit the word right after it, which is the adjective if there is one: "a"
    // before "efficient" becomes "an". The letter u is not in the set and keeps "a".
    const std::string_view next = adjective.empty() ? noun : adjective;
    const bool vowel = std::string_view("aeio").find(next.front()) != std::string_view::npos;
    out_ += determiner == "a" && vowel ? "an" : determiner;
    out_ += ' ';
    if (!adjective.empty()) {
      out_ += adjective;
      out_ += ' ';
    }
    out_ += noun;
  }

  void object(uint32_t link_chance) {
    if (rng_.chance(link_chance)) return append_link();
    noun_phrase();
  }

  void sentence() {
    const std::size_t start = out_.size();
    if (rng_.chance(120)) {
      out_ += rng_.pick(words::kOpeners);
      out_ += ' ';
    }
    noun_phrase();
    out_ += ' ';
    out_ += rng_.pick(words::kVerbs);
    out_ += ' ';
    // On a concept page this slot holds a link in 200 of 1000 sentences, and the two optional
    // phrases below add 2 x 0.35 x 100 = 70.
    object(kLinkChance[kind_]);
    for (int i = 0; i < 2; ++i) {
      if (!rng_.chance(350)) continue;
      out_ += ' ';
      out_ += rng_.pick(words::kPrepositions);
      out_ += ' ';
      object(kLinkChance[kind_] / 2);
    }
    // At most one extra per sentence. Each chance is drawn only after the ones before it failed,
    // so the second is 5% of the remaining 96%, or 4.8%. Raw pages get none and so hold no block
    // references.
    if (kind_ != kRaw) {
      if (rng_.chance(40)) {
        out_ += ", as in ";
        append_block_ref();
      } else if (rng_.chance(50)) {
        out_ += fmt::format(" via `{}()`", rng_.pick(words::kIdentifiers));
      } else if (rng_.chance(50)) {
        const std::string_view adjective = rng_.pick(words::kAdjectives);
        out_ += fmt::format(" and **{} {}**", adjective, rng_.pick_skewed(words::kNouns));
      } else if (rng_.chance(30)) {
        out_ += fmt::format(" (*{}*)", rng_.pick(words::kAdjectives));
      } else if (rng_.chance(20)) {
        const std::string_view name = rng_.pick(words::kIdentifiers);
        out_ += fmt::format(" described in [the {} docs](https://example.org/docs/{})", name,
                            rng_.pick(words::kIdentifiers));
      }
    }
    out_ += '.';
    // Done last, at the remembered start, because the first word may come from an opener or a
    // determiner.
    if (out_[start] >= 'a' && out_[start] <= 'z') out_[start] = char(out_[start] - 'a' + 'A');
  }

  void append_tags() {
    for (int n = rng_.range(1, 2); n > 0; --n) {
      out_ += " #";
      out_ += rng_.pick_skewed(words::kTags);
    }
  }

  // Hard-wraps the text from `start` at about 80 columns, the way extracted
  // documents look. A line never starts with a character that could open a
  // block (list marker, heading, quote, table) and never breaks inside [[...]].
  void wrap_from(std::size_t start) {
    std::size_t line_start = start;
    int depth = 0;
    for (std::size_t i = start; i < out_.size(); ++i) {
      const char c = out_[i];
      if (c == '[') ++depth;
      if (c == ']' && depth > 0) --depth;
      // Breaks at the first suitable space 80 or more characters into the line, so lines run
      // slightly over 80. The space is replaced in place, which keeps the length and the indexes
      // valid. The last test also keeps the look at the next character inside the string.
      if (c != ' ' || depth > 0 || i - line_start < 80 || i + 1 >= out_.size()) continue;
      if (std::string_view("-+*>#|=0123456789`!^").find(out_[i + 1]) != std::string_view::npos) continue;
      out_[i] = '\n';
      line_start = i + 1;
    }
  }

  // --- blocks --------------------------------------------------------------

  void paragraph(int min_sentences, int max_sentences) {
    const std::size_t start = out_.size();
    for (int n = rng_.range(min_sentences, max_sentences); n > 0; --n) {
      sentence();
      if (n > 1) out_ += ' ';
    }
    // Wraps before tags and anchor are added, so a tag never moves to the start of a line.
    if (kind_ == kRaw) wrap_from(start);
    if (rng_.chance(kTagChance[kind_])) append_tags();
    if (anchor_due(120)) append_anchor(rng_.chance(200) ? "\n\n" : " ");
    out_ += "\n\n";
  }

  void list_item_text(Piece style) {
    if (style == kTasks) out_ += rng_.chance(350) ? "[x] " : "[ ] ";
    // One draw serves all the tests below. For a daily bullet, 30 gives a property, 60 a time and
    // an embed, 300 a time and a sentence, 500 a sentence alone. A task skips the property, so 30
    // gives an embed.
    const uint32_t r = rng_.below(1000);
    if (style != kTasks && r < 50) {
      property_line();
      return;
    }
    if (kind_ == kDaily && style == kBullets && r < 400) {
      const int hour = rng_.range(7, 22);
      out_ += fmt::format("{:02}:{:02} ", hour, rng_.below(4) * 15);
    }
    if (r < 80) {
      append_embed();
    } else {
      sentence();
    }
    if (rng_.chance(kTagChance[kind_] / 3)) append_tags();
    if (anchor_due(100)) append_anchor();
  }

  // Writes the items and, recursively, their sublists. Children are indented by the width of the
  // parent's marker, as Markdown requires for nesting: 3 spaces under "1. ", then 5 under a bullet
  // inside it. The depth test limits lists to four levels.
  void list_items(Piece style, int count, std::size_t indent, int depth) {
    for (int i = 1; i <= count; ++i) {
      out_.append(indent, ' ');
      const std::string marker = style == kNumbered ? fmt::format("{}. ", i) : std::string("- ");
      out_ += marker;
      list_item_text(style);
      out_ += '\n';
      if (depth < 3 && rng_.chance(depth == 0 ? 300 : 150)) {
        const Piece child = style == kTasks ? kTasks : (rng_.chance(800) ? kBullets : kNumbered);
        list_items(child, rng_.range(1, 3), indent + marker.size(), depth + 1);
      }
    }
  }

  void list(Piece style, int count) {
    list_items(style, count, 0, 0);
    // The closing blank line is added here, not in `list_items()`, which would put one after each
    // sublist.
    out_ += '\n';
  }

  void link_list() {
    for (int n = rng_.range(2, 5); n > 0; --n) {
      out_ += "- ";
      if (rng_.chance(150)) {
        append_embed();
      } else {
        append_link();
        if (rng_.chance(300)) {
          out_ += " - ";
          noun_phrase();
        }
      }
      out_ += '\n';
    }
    out_ += '\n';
  }

  // Appends no line feed; both callers add it, as the property may be the text of a list item.
  void property_line() {
    const uint32_t r = rng_.below(8);
    static constexpr std::string_view kStatus[] = {"draft", "review", "done", "stable", "blocked"};
    static constexpr std::string_view kPriority[] = {"low", "medium", "high"};
    switch (r) {
      case 0:
        out_ += fmt::format("status:: {}", rng_.pick(kStatus));
        break;
      case 1:
        out_ += fmt::format("confidence:: 0.{}", rng_.range(1, 9));
        break;
      case 2:
        out_ += fmt::format("priority:: {}", rng_.pick(kPriority));
        break;
      case 3:
        out_ += "source:: ";
        append_link();
        break;
      case 4:
        out_ += fmt::format("author:: {}", rng_.pick(words::kSurnames));
        break;
      case 5:
        out_ += fmt::format("due:: {}", date_text(page_.created_day + rng_.range(1, 60)));
        break;
      case 6:
        out_ += fmt::format("owner:: {}", rng_.pick(words::kSurnames));
        break;
      default:
        out_ += fmt::format("area:: {}", rng_.pick_skewed(words::kTags));
        break;
    }
  }

  void properties() {
    for (int n = rng_.range(1, 3); n > 0; --n) {
      property_line();
      out_ += '\n';
    }
    out_ += '\n';
  }

  void code_line(std::string_view lang, int i) {
    // All draws happen here, before the language matters, so each line uses the same ones
    // whichever template it takes.
    std::string_view id[3];
    for (auto& name : id) name = rng_.pick(words::kIdentifiers);
    const int n = rng_.range(1, 512);
    const uint32_t form = rng_.below(4);
    if (lang == "python") {
      if (i == 0) return void(out_ += fmt::format("def {}({}, {}):\n", id[0], id[1], id[2]));
      switch (form) {
        case 0:
          out_ += fmt::format("    {} = {}.{}({})\n", id[0], id[1], id[2], n);
          break;
        case 1:
          out_ += fmt::format("    for {} in range({}):\n        {} += {}\n", id[0], n, id[1], id[2]);
          break;
        case 2:
          out_ += fmt::format("    # {} the {}\n", words::kVerbs[n % std::size(words::kVerbs)], id[0]);
          break;
        default:
          out_ += fmt::format("    return {} * {}\n", id[0], n);
          break;
      }
    } else if (lang == "sql") {
      // `form` is 0 to 3, so the first of the three templates comes up half the time.
      switch (form % 3) {
        case 0:
          out_ += fmt::format("SELECT id, {} FROM {} WHERE {} > {};\n", id[0], id[1], id[2], n);
          break;
        case 1:
          out_ += fmt::format("CREATE INDEX idx_{0} ON {0}({1});\n", id[0], id[1]);
          break;
        default:
          out_ += fmt::format("UPDATE {} SET {} = {} WHERE id = {};\n", id[0], id[1], n, i + 1);
          break;
      }
    } else if (lang == "bash") {
      switch (form % 3) {
        case 0:
          out_ += fmt::format("./{}.sh --limit {}\n", id[0], n);
          break;
        case 1:
          out_ += fmt::format("grep -rn '{}' notes/ | wc -l\n", id[0]);
          break;
        default:
          out_ += fmt::format("export {}_SIZE={}\n", id[0], n);
          break;
      }
    } else if (lang == "cpp") {
      switch (form % 3) {
        case 0:
          out_ += fmt::format("int {}(int {}) {{ return {} * {}; }}\n", id[0], id[1], id[1], n);
          break;
        case 1:
          out_ += fmt::format("std::vector<int> {}({});\n", id[0], n);
          break;
        default:
          out_ += fmt::format("for (auto& x : {}) x += {};\n", id[0], n);
          break;
      }
    } else if (lang == "json") {
      // The line number in the key keeps keys distinct. Each line ends with a comma, so `code()`
      // must add the last member and the brace.
      out_ += fmt::format("{}\"{}_{}\": {},\n", i == 0 ? "{ " : "  ", id[0], i, n);
    } else {
      out_ += fmt::format("{}: {}\n", id[0], n);
    }
  }

  void code() {
    const std::string_view lang = rng_.pick(words::kLanguages);
    out_ += "```";
    out_ += lang;
    // The anchor goes on the opening fence because a closing fence with text after it would not
    // end the block.
    if (anchor_due(150)) append_anchor();
    out_ += '\n';
    const int lines = rng_.range(2, 8);
    for (int i = 0; i < lines; ++i) code_line(lang, i);
    if (lang == "json") out_ += "  \"end\": true }\n";
    out_ += "```\n\n";
  }

  void table() {
    const int cols = rng_.range(2, 4);
    const int rows = rng_.range(2, 6);
    out_ += '|';
    for (int c = 0; c < cols; ++c) out_ += fmt::format(" {} |", lower(rng_.pick(words::kConceptModifiers)));
    out_ += "\n|";
    // Only the last column may be right-aligned, and the test order makes that a single draw per
    // table.
    for (int c = 0; c < cols; ++c) out_ += c == cols - 1 && rng_.chance(300) ? "---:|" : "---|";
    out_ += '\n';
    for (int r = 0; r < rows; ++r) {
      out_ += '|';
      for (int c = 0; c < cols; ++c) {
        out_ += ' ';
        const uint32_t x = rng_.below(1000);
        // One draw picks the cell: 12% links, 33% numbers, 55% nouns. On raw pages the link share
        // goes to the numbers, making 45%.
        if (x < 120 && kind_ != kRaw) {
          append_link();
        } else if (x < 450) {
          out_ += fmt::format("{} {}", rng_.range(1, 999), c % 2 ? "ms" : "MB");
        } else {
          out_ += rng_.pick_skewed(words::kNouns);
        }
        out_ += " |";
      }
      out_ += '\n';
    }
    if (anchor_due(150)) {
      // The last row already ended its line, so this separator leaves a blank line; directly below
      // the table, the anchor would be read as another row.
      append_anchor("\n");
      out_ += '\n';
    }
    out_ += '\n';
  }

  void quote() {
    for (int n = rng_.range(1, 3); n > 0; --n) {
      out_ += "> ";
      sentence();
      out_ += '\n';
    }
    if (rng_.chance(400)) out_ += fmt::format("> -- {}\n", rng_.pick(words::kSurnames));
    if (anchor_due(150)) {
      // Takes back the line feed so that the anchor lands on the last quoted line, then restores
      // it.
      out_.pop_back();
      append_anchor();
      out_ += '\n';
    }
    out_ += '\n';
  }

  void math() {
    out_ += fmt::format("$$\n{}\n$$", rng_.pick(words::kMath));
    if (anchor_due(150)) append_anchor();
    out_ += "\n\n";
  }

  void image() {
    const std::string_view noun = rng_.pick_skewed(words::kNouns);
    const std::string name = fmt::format("{}-{}", noun, rng_.below(200));
    if (rng_.chance(500)) {
      out_ += fmt::format("![{} {}](assets/{}.png)\n\n", rng_.pick(words::kAdjectives), name, name);
    } else {
      static constexpr std::string_view kExt[] = {"png", "jpg", "svg", "webp"};
      out_ += fmt::format("![[{}.{}]]\n\n", name, rng_.pick(kExt));
    }
  }

  void embed_line() {
    append_embed();
    out_ += "\n\n";
  }

  void subheading() {
    const int level = rng_.chance(800) ? 3 : 4;
    out_.append(std::size_t(level), '#');
    out_ += ' ';
    const std::string_view adj = rng_.pick(words::kAdjectives);
    // Needs an adjective that starts with a lowercase ASCII letter.
    out_ += char(adj[0] - 'a' + 'A');
    out_ += adj.substr(1);
    out_ += ' ';
    out_ += rng_.pick_skewed(words::kNouns);
    if (anchor_due(100)) append_anchor();
    out_ += "\n\n";
    // Text always follows, so a subheading never stands directly before the next heading.
    paragraph(1, 3);
  }

  // Members are initialised in this order, and `kind_` reads `page_`, so `page_` must stay before
  // it.
  const WikiPlan& plan_;
  const PagePlan& page_;
  const Kind kind_;
  Rng rng_;
  std::string out_;
  // Index of the first anchor of the page not yet written.
  std::size_t next_anchor_ = 0;
};

}  // namespace

std::string render_page(const WikiPlan& plan, uint32_t page) { return PageText(plan, page).render(); }

}  // namespace bench
