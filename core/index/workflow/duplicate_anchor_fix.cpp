#include "core/index/workflow/duplicate_anchor_fix.h"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/index/index_page.h"
#include "core/index/query/anchor_scan.h"
#include "core/index/write_lock.h"
#include "core/index/writeback/page_commit.h"
#include "core/parser/id.h"
#include "core/parser/syntax.h"
#include "core/wiki_root.h"

namespace core::index::workflow {
namespace {

using Fix = DuplicateAnchorFix;
constexpr auto kFixTable = records::record_table<Fix>(
    "DuplicateAnchorFix", records::required_field("anchor", &Fix::anchor),
    records::required_field("changed", &Fix::changed), records::required_field("new_ids", &Fix::new_ids),
    records::required_field("pages", &Fix::pages));

// One page with the lines (1-based, scan order) of its later places.
struct PagePlaces {
  std::string page;
  std::vector<uint32_t> lines;
};

// The later places grouped by page, pages in the order of their first place.
std::vector<PagePlaces> group_later_places(const records::DuplicateAnchor& entry) {
  std::vector<PagePlaces> pages;
  for (size_t i = 1; i < entry.locations.size(); ++i) {
    const records::AnchorLocation& place = entry.locations[i];
    auto it = std::find_if(pages.begin(), pages.end(), [&](const PagePlaces& p) { return p.page == place.page; });
    if (it == pages.end()) {
      pages.push_back({place.page, {}});
      it = std::prev(pages.end());
    }
    it->lines.push_back(place.line);
  }
  return pages;
}

// Applies the page's places to `lines`; returns the new ids, one per changed
// place, in the order of the places.
std::vector<std::string> replace_in_lines(std::vector<std::string>& lines, const std::vector<uint32_t>& places,
                                          std::string_view anchor) {
  const std::string old_text = fmt::format("^{}", anchor);
  std::vector<std::string> new_ids;
  for (uint32_t line_number : places) {
    const size_t index = line_number == 0 ? 0 : line_number - 1;
    if (index >= lines.size()) continue;
    std::string id = parser::new_block_id();
    std::string& line = lines[index];
    const size_t at = line.find(old_text);
    if (at == std::string::npos) continue;
    line.replace(at, old_text.size(), "^" + id);
    new_ids.push_back(std::move(id));
  }
  return new_ids;
}

std::string join_lines(const std::vector<std::string>& lines, bool final_line_feed) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  if (final_line_feed) text += '\n';
  return text;
}

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(DuplicateAnchorFix, duplicate_anchor_fix, kFixTable)

base::WikiResult<DuplicateAnchorFix> fix_duplicate_anchor(const WikiIndex& wiki, std::string_view anchor) {
  auto write_lock = lock_wiki_for_writing(wiki);
  if (!write_lock) return base::fail(std::move(write_lock.error()));

  auto duplicates = query::find_duplicate_anchors(wiki);
  if (!duplicates) return base::fail(std::move(duplicates.error()));
  auto entry = std::find_if(duplicates->begin(), duplicates->end(),
                            [&](const records::DuplicateAnchor& d) { return d.id == anchor; });
  if (entry == duplicates->end()) {
    return base::fail(base::WikiError::other(fmt::format("duplicate anchor not found: {}", anchor)));
  }

  DuplicateAnchorFix fix;
  fix.anchor = std::string(anchor);
  std::set<std::string> changed_pages;
  std::string text;
  for (const PagePlaces& page : group_later_places(*entry)) {
    if (auto valid = validate_page_path(page.page); !valid) return base::fail(std::move(valid.error()));
    const std::filesystem::path file = wiki.root() / page.page;
    if (!base::read_whole_file(file, text) || !base::is_valid_utf8(text)) continue;

    std::vector<std::string> lines;
    for (std::string_view line : parser::split_lines(text)) lines.emplace_back(line);
    std::vector<std::string> new_ids = replace_in_lines(lines, page.lines, anchor);
    if (new_ids.empty()) continue;
    const bool final_line_feed = !text.empty() && text.back() == '\n';

    if (auto committed = writeback::commit_page_text(wiki, file, join_lines(lines, final_line_feed)); !committed) {
      return base::fail(std::move(committed.error()));
    }

    fix.changed += new_ids.size();
    std::move(new_ids.begin(), new_ids.end(), std::back_inserter(fix.new_ids));
    changed_pages.insert(page.page);
  }
  fix.pages.assign(changed_pages.begin(), changed_pages.end());

  // While the anchor was duplicated the index could hold it for one page
  // only, so the page that keeps it may be missing from the index; now that
  // it holds the anchor alone it can be indexed (nothing is done when its
  // indexed content is current). A failure here leaves it to the next sync.
  const std::string& kept_page = entry->locations.front().page;
  if (fix.changed > 0 && !changed_pages.count(kept_page) && validate_page_path(kept_page)) {
    (void)index_page_file(wiki, wiki.root() / kept_page);
  }
  return fix;
}

}  // namespace core::index::workflow
