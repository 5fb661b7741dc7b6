/*
 * Turns a page count into a complete wiki plan, drawing everything from one seeded generator in a
 * fixed order. For each page plan_wiki draws a title, derives the path from it, then draws
 * headings, creation day and anchors. The sets of used titles, paths and anchor ids span all
 * kinds. Since the draws share one Rng, adding or reordering one changes the values that come
 * after it.
 */
#include "bench/wiki_plan.h"

#include <algorithm>

#include <fmt/format.h>

#include "bench/vocabulary.h"

namespace bench {
namespace {

// Share of each kind in per-mille; concepts take the rounding remainder.
constexpr uint32_t kKindShare[kKindCount] = {250, 150, 200, 300, 100};

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Of the values 0 to 99, 15 give the bare head, 65 one modifier and 20 two: r = 14 gives
// "Softmax", r = 15 "Causal Softmax".
std::string concept_title(Rng& rng) {
  const std::string_view head = rng.pick(words::kConceptHeads);
  const uint32_t r = rng.below(100);
  if (r < 15) return std::string(head);
  const std::string_view first = rng.pick(words::kConceptModifiers);
  if (r < 80) return fmt::format("{} {}", first, head);
  std::string_view second = rng.pick(words::kConceptModifiers);
  if (second == first) second = words::kConceptModifiers[0];
  return fmt::format("{} {} {}", first, second, head);
}

std::string topic(Rng& rng) {
  if (rng.chance(500)) return std::string(rng.pick(words::kConceptHeads));
  const std::string_view modifier = rng.pick(words::kConceptModifiers);
  return fmt::format("{} {}", modifier, rng.pick(words::kConceptHeads));
}

std::string title_for(Kind kind, uint32_t nth, Rng& rng) {
  std::string_view pattern;
  switch (kind) {
    case kConcept:
      // The first concept uses no draw and meets an empty title set, so it is never redrawn.
      return nth == 0 ? std::string(words::kConceptHeads[0]) : concept_title(rng);
    case kDaily:
      // A daily title depends on nth alone, so each day gets its own.
      return date_text(int(nth));
    case kSource:
      pattern = rng.pick(words::kSourcePatterns);
      return fmt::format(fmt::runtime(pattern), topic(rng));
    case kPage:
      pattern = rng.pick(words::kPagePatterns);
      // The chance() draw comes before whichever branch runs, so the order of draws stays fixed.
      return fmt::format(fmt::runtime(pattern),
                         rng.chance(400) ? std::string(rng.pick(words::kProjectNames)) : topic(rng));
    default:
      pattern = rng.pick(words::kRawPatterns);
      return fmt::format(fmt::runtime(pattern), topic(rng));
  }
}

std::string path_for(Kind kind, const std::string& title) {
  // These kinds keep the title as file name, "concepts/Beam Search.md"; others use the slug,
  // "sources/scaling-softmax.md".
  const bool by_title = kind == kConcept || kind == kDaily;
  return fmt::format("{}/{}.md", kFolders[kind], by_title ? title : slug(title));
}

template <std::size_t N>
std::vector<std::string> pick_sections(Rng& rng, const std::string_view (&pool)[N], int count) {
  // A random subset of the pool that keeps the pool's order.
  std::vector<std::string> out;
  int needed = count;
  for (std::size_t i = 0; i < N && needed > 0; ++i) {
    // Takes entry i with probability needed / (entries left): for 2 of 6, first 2/6, then 1/5 or
    // 2/5. Once the entries left equal needed the test always holds, so exactly count come out if
    // count <= N.
    if (rng.below(uint32_t(N - i)) < uint32_t(needed)) {
      out.emplace_back(pool[i]);
      --needed;
    }
  }
  return out;
}

std::vector<std::string> headings_for(Kind kind, Rng& rng) {
  switch (kind) {
    case kConcept:
      return pick_sections(rng, words::kConceptSections, rng.range(4, 6));
    case kSource:
      return pick_sections(rng, words::kSourceSections, rng.range(4, 6));
    case kPage:
      return pick_sections(rng, words::kPageSections, rng.range(4, 6));
    case kDaily:
      return pick_sections(rng, words::kDailySections, rng.range(2, 4));
    default:
      return pick_sections(rng, words::kRawSections, rng.range(4, 7));
  }
}

}  // namespace

// Does not check for repeats; plan_wiki does that against anchor_ids.
std::string new_block_id(Rng& rng) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string id = "b-";
  for (int i = 0; i < 8; ++i) id += kAlphabet[rng.below(uint32_t(kAlphabet.size()))];
  return id;
}

WikiPlan plan_wiki(uint32_t page_count) {
  Rng rng(kSeed);
  WikiPlan plan;
  std::array<uint32_t, kKindCount> counts{};
  uint32_t assigned = 0;
  // Shares round down, so concepts are left out and get the rest: 7 pages give 1, 1, 2 and 0,
  // leaving 3 concepts. The 64-bit product keeps large page counts from overflowing.
  for (int k = kSource; k < kKindCount; ++k) {
    counts[k] = uint32_t(uint64_t(page_count) * kKindShare[k] / 1000);
    assigned += counts[k];
  }
  counts[kConcept] = page_count - assigned;
  // Covers the day of every daily page, and stays above zero as below() requires.
  plan.day_span = std::max<int>(365, int(counts[kDaily]));

  std::unordered_set<std::string> titles;
  std::unordered_set<std::string> paths;
  plan.pages.reserve(page_count);
  for (int k = 0; k < kKindCount; ++k) {
    const Kind kind = Kind(k);
    for (uint32_t nth = 0; nth < counts[k]; ++nth) {
      PagePlan page;
      page.kind = kind;
      page.title = title_for(kind, nth, rng);
      for (int attempt = 0; attempt < 8 && titles.count(page.title) > 0; ++attempt) {
        page.title = title_for(kind, nth, rng);
      }
      // After eight failed redraws a growing number is appended, which ensures the loop ends.
      for (int suffix = 2; titles.count(page.title) > 0; ++suffix) {
        page.title = fmt::format("{} {}", title_for(kind, nth, rng), suffix);
      }
      titles.insert(page.title);
      page.path = path_for(kind, page.title);
      // Different titles can share a slug, as "B-Tree" and "B Tree" would.
      for (int suffix = 2; paths.count(page.path) > 0; ++suffix) {
        page.path = fmt::format("{}/{}-{}.md", kFolders[kind], slug(page.title), suffix);
      }
      paths.insert(page.path);
      page.headings = headings_for(kind, rng);
      page.created_day = kind == kDaily ? int(nth) : int(rng.below(uint32_t(plan.day_span)));
      const int max_anchors = kind == kRaw ? 1 : kind == kDaily ? 2 : 4;
      const int anchor_count = rng.chance(650) ? rng.range(1, max_anchors) : 0;
      for (int a = 0; a < anchor_count; ++a) {
        std::string id = new_block_id(rng);
        while (plan.anchor_ids.count(id) > 0) id = new_block_id(rng);
        plan.anchor_ids.insert(id);
        // Both sizes are read before the push_backs, so they are the indexes the page and the
        // anchor are about to get.
        plan.anchors.emplace_back(uint32_t(plan.pages.size()), uint32_t(page.anchors.size()));
        page.anchors.push_back(std::move(id));
      }
      plan.by_kind[k].push_back(uint32_t(plan.pages.size()));
      plan.pages.push_back(std::move(page));
    }
  }
  return plan;
}

std::string date_text(int day) {
  // Day 424 leaves 59 after 2019, then 28 after January 2020, giving 2020-02-29.
  int year = 2019;
  while (day >= (is_leap(year) ? 366 : 365)) day -= is_leap(year++) ? 366 : 365;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  for (;; ++month) {
    const int len = kMonthDays[month] + (month == 1 && is_leap(year) ? 1 : 0);
    if (day < len) break;
    day -= len;
  }
  return fmt::format("{:04}-{:02}-{:02}", year, month + 1, day + 1);
}

// Bytes outside ASCII letters and digits act as separators, so a title without any gives an empty
// slug.
std::string slug(std::string_view title) {
  std::string out;
  for (char c : title) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c >= 'A' && c <= 'Z') {
      out += char(c - 'A' + 'a');
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace bench
