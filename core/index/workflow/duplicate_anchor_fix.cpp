#include "core/index/workflow/duplicate_anchor_fix.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/index/index_page.h"
#include "core/index/query/anchor_scan.h"
#include "core/index/write_lock.h"
#include "core/index/writeback/page_commit.h"
#include "core/index/writeback/page_read.h"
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

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The positions of "^{anchor}" in `line` that are the anchor itself: not the
// "#^{anchor}" of a block link, and not the start of a longer id.
std::vector<size_t> anchor_positions(std::string_view line, const std::string& caret_anchor) {
  std::vector<size_t> found;
  for (size_t at = line.find(caret_anchor); at != std::string_view::npos; at = line.find(caret_anchor, at + 1)) {
    const size_t end = at + caret_anchor.size();
    if (at > 0 && line[at - 1] == '#') continue;
    if (end < line.size() && is_id_char(line[end])) continue;
    found.push_back(at);
  }
  return found;
}

// One page holding places of the anchor, read once and written once.
struct PageEdit {
  std::string page;
  bool readable = false;
  bool final_line_feed = false;
  std::vector<std::string> lines;
  bool changed = false;
};

std::string join_lines(const std::vector<std::string>& lines, bool final_line_feed) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  if (final_line_feed) text += '\n';
  return text;
}

// The edits of every page of `entry`, in the order of each page's first
// place, with the new ids in scan order; `kept_page` names the page whose
// anchor keeps the id. Fails with validate_page_path's error.
struct Edits {
  std::vector<PageEdit> pages;
  std::vector<std::string> new_ids;
  std::optional<std::string> kept_page;
};

base::WikiResult<Edits> plan_edits(const WikiIndex& wiki, const records::DuplicateAnchor& entry) {
  const std::string caret_anchor = "^" + entry.id;
  Edits edits;
  std::string text;
  const auto& places = entry.locations;
  for (size_t run = 0; run < places.size();) {
    // Places on one line come one after the other in scan order.
    size_t run_end = run + 1;
    while (run_end < places.size() && places[run_end] == places[run]) ++run_end;
    const records::AnchorLocation& place = places[run];
    const size_t places_on_line = run_end - run;
    run = run_end;

    auto edit =
        std::find_if(edits.pages.begin(), edits.pages.end(), [&](const PageEdit& e) { return e.page == place.page; });
    if (edit == edits.pages.end()) {
      if (auto valid = validate_page_path(place.page); !valid) return base::fail(std::move(valid.error()));
      PageEdit added;
      added.page = place.page;
      // A page outside the root or one that cannot be read is left alone.
      auto file = page_file_in_root(wiki.root(), place.page);
      auto read = file ? writeback::read_page_text(*file) : base::WikiResult<std::optional<std::string>>();
      if (read && *read) {
        text = std::move(**read);
        added.readable = true;
        added.final_line_feed = !text.empty() && text.back() == '\n';
        for (std::string_view line : parser::split_lines(text)) added.lines.emplace_back(line);
      }
      edits.pages.push_back(std::move(added));
      edit = std::prev(edits.pages.end());
    }
    const size_t index = place.line == 0 ? 0 : place.line - 1;
    if (!edit->readable || index >= edit->lines.size()) continue;

    // A place whose occurrence is a block link ("[[page#^id]]") is no anchor.
    std::string& line = edit->lines[index];
    size_t to_change = std::min(places_on_line, anchor_positions(line, caret_anchor).size());
    if (to_change > 0 && !edits.kept_page) {
      edits.kept_page = edit->page;
      --to_change;
    }
    for (; to_change > 0; --to_change) {
      std::string id = parser::new_block_id();
      line.replace(anchor_positions(line, caret_anchor).front(), caret_anchor.size(), "^" + id);
      edits.new_ids.push_back(std::move(id));
      edit->changed = true;
    }
  }
  return edits;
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
  auto edits = plan_edits(wiki, *entry);
  if (!edits) return base::fail(std::move(edits.error()));

  DuplicateAnchorFix fix;
  fix.anchor = std::string(anchor);
  std::set<std::string> changed_pages;
  for (const PageEdit& edit : edits->pages) {
    if (!edit.changed) continue;
    const std::filesystem::path file = wiki.root() / edit.page;
    if (auto committed = writeback::commit_page_text(wiki, file, join_lines(edit.lines, edit.final_line_feed));
        !committed) {
      return base::fail(std::move(committed.error()));
    }
    changed_pages.insert(edit.page);
  }
  fix.changed = edits->new_ids.size();
  fix.new_ids = std::move(edits->new_ids);
  fix.pages.assign(changed_pages.begin(), changed_pages.end());

  // While the anchor was duplicated the index could hold it for one page
  // only, so the page that keeps it may be missing from the index; now that
  // it holds the anchor alone it can be indexed (nothing is done when its
  // indexed content is current). A failure here leaves it to the next sync.
  if (fix.changed > 0 && edits->kept_page && !changed_pages.count(*edits->kept_page)) {
    (void)index_page_file(wiki, wiki.root() / *edits->kept_page);
  }
  return fix;
}

}  // namespace core::index::workflow
