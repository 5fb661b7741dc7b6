#pragma once
// The plan of a generated benchmark wiki: every page's kind, title, file,
// section headings and block anchors, fixed before any page is written so
// that pages can link to headings and anchors of pages written later.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench/rng.h"

namespace bench {

// The seed of the whole wiki; page writers derive their own from it.
inline constexpr uint64_t kSeed = 0x6c756d61'72710001ULL;

enum Kind : int { kConcept, kSource, kPage, kDaily, kRaw, kKindCount };
inline constexpr std::string_view kFolders[kKindCount] = {"concepts", "sources", "pages", "daily", "raw"};

struct PagePlan {
  Kind kind = kConcept;
  std::string title;
  std::string path;                   // relative to the root, "/"-separated, with ".md"
  std::vector<std::string> headings;  // the level-2 section headings, in page order
  std::vector<std::string> anchors;   // block ids anchored somewhere on the page
  int created_day = 0;                // days since 2019-01-01
};

struct WikiPlan {
  std::vector<PagePlan> pages;
  std::array<std::vector<uint32_t>, kKindCount> by_kind;
  std::vector<std::pair<uint32_t, uint32_t>> anchors;  // (page, index into its anchors)
  std::unordered_set<std::string> anchor_ids;
  int day_span = 365;
};

// Plans a wiki of `page_count` pages (concepts 25%, sources 15%, pages 20%,
// daily 30%, raw 10%; concepts take the rounding remainder). Titles and paths
// are unique, and so are anchors across the wiki. The first concept is
// "Attention". Deterministic: depends on `page_count` only.
WikiPlan plan_wiki(uint32_t page_count);

// "YYYY-MM-DD" of `day` days after 2019-01-01. Precondition: day >= 0.
std::string date_text(int day);

// Lower-case ASCII letters and digits of `title`, other runs turned into one "-".
std::string slug(std::string_view title);

// A block id: "b-" and eight letters or digits.
std::string new_block_id(Rng& rng);

}  // namespace bench
