#include "core/index/writeback/duplicate_anchor_fix.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/base/ascii.h"

#include "core/index/query/anchor_scan.h"
#include "core/index/write_lock.h"
#include "core/index/writeback/earlier_write.h"
#include "core/index/writeback/page_commit.h"
#include "core/parser/ast.h"
#include "core/parser/id.h"
#include "core/parser/syntax.h"
#include "core/wiki_root.h"

namespace core::index::writeback {
namespace {

using records::DuplicateAnchorFix;

using base::is_id_char;

// The positions of "^{anchor}" in `line` that the scan counts as places of
// the anchor: not the "#^{anchor}" of a block link, and not the start of a
// longer id.
std::vector<size_t> anchor_positions(std::string_view line, const std::string& caret_anchor) {
  std::vector<size_t> found;
  for (size_t at = line.find(caret_anchor); at != std::string_view::npos; at = line.find(caret_anchor, at + 1)) {
    const size_t end = at + caret_anchor.size();
    if (query::is_block_link_target(line, at)) continue;
    if (end < line.size() && is_id_char(line[end])) continue;
    found.push_back(at);
  }
  return found;
}

// One page holding places of the anchor, read once and written once.
struct PageEdit {
  std::string page;
  std::optional<PageTarget> target;  // none when the page cannot be read
  std::string text;                  // as read
  std::vector<std::string> lines;
  std::vector<std::string> new_ids;  // in scan order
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
// place, with the new ids in scan order; `kept` indexes the page whose
// anchor keeps the id. Fails with validate_page_path's error.
struct Edits {
  std::vector<PageEdit> pages;
  std::vector<std::string> new_ids;
  std::optional<size_t> kept;
};

base::WikiResult<Edits> plan_edits(const WikiIndex& wiki, const records::DuplicateAnchor& entry) {
  const std::string caret_anchor = "^" + entry.id;
  Edits edits;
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
      auto target = resolve_page_target(wiki, place.page);
      auto read = target ? read_page_text(target->file) : base::WikiResult<std::optional<std::string>>();
      if (target && read && *read) {
        added.target = std::move(*target);
        added.text = std::move(**read);
        for (std::string_view line : parser::split_lines(added.text)) added.lines.emplace_back(line);
      }
      edits.pages.push_back(std::move(added));
      edit = std::prev(edits.pages.end());
    }
    const size_t index = place.line == 0 ? 0 : place.line - 1;
    if (!edit->target || index >= edit->lines.size()) continue;

    std::string& line = edit->lines[index];
    size_t to_change = std::min(places_on_line, anchor_positions(line, caret_anchor).size());
    if (to_change > 0 && !edits.kept) {
      edits.kept = static_cast<size_t>(edit - edits.pages.begin());
      --to_change;
    }
    for (; to_change > 0; --to_change) {
      std::string id = parser::new_block_id();
      line.replace(anchor_positions(line, caret_anchor).front(), caret_anchor.size(), "^" + id);
      edit->new_ids.push_back(id);
      edits.new_ids.push_back(std::move(id));
    }
  }
  return edits;
}

// The one place of `anchor` under the root, when the scan finds it at
// exactly one; none when it finds it nowhere.
base::WikiResult<std::optional<records::AnchorLocation>> single_place(const WikiIndex& wiki, std::string_view anchor) {
  query::AnchorLocations found;
  if (auto scanned = query::collect_anchor_locations(wiki.root(), found); !scanned) {
    return base::fail(std::move(scanned.error()));
  }
  auto places = found.find(std::string(anchor));
  if (places == found.end() || places->second.size() != 1) return std::optional<records::AnchorLocation>();
  return std::optional<records::AnchorLocation>(places->second.front());
}

}  // namespace

base::WikiResult<DuplicateAnchorFix> fix_duplicate_anchor(
    const WikiIndex& wiki, std::string_view anchor,
    const std::function<base::WikiResult<void>(const DuplicateAnchorFix& fix)>& before_commit) {
  auto write_lock = lock_wiki_for_writing(wiki);
  if (!write_lock) return base::fail(std::move(write_lock.error()));

  auto duplicates = query::find_duplicate_anchors(wiki);
  if (!duplicates) return base::fail(std::move(duplicates.error()));
  auto entry = std::find_if(duplicates->begin(), duplicates->end(),
                            [&](const records::DuplicateAnchor& d) { return d.id == anchor; });
  if (entry == duplicates->end()) {
    auto single = single_place(wiki, anchor);
    if (!single) return base::fail(std::move(single.error()));
    if (!*single) return base::fail(base::WikiError::other(fmt::format("duplicate anchor not found: {}", anchor)));
    // Fixed already: its one page indexed as it stands.
    if (auto target = resolve_page_target(wiki, (*single)->page)) {
      auto read = read_page_text(target->file);
      if (read && *read) (void)index_if_behind(wiki, std::move(*target), std::move(**read));
    }
    DuplicateAnchorFix fixed;
    fixed.anchor = std::string(anchor);
    return fixed;
  }
  auto edits = plan_edits(wiki, *entry);
  if (!edits) return base::fail(std::move(edits.error()));

  DuplicateAnchorFix fix;
  fix.anchor = std::string(anchor);
  fix.changed = edits->new_ids.size();
  if (fix.changed == 0) return fix;

  // The pages that give the id up first, the page that keeps it last: it is
  // indexed (written too, when it held a later place) once no other page of
  // the index holds the anchor. Only the anchor and the new ids have to be
  // free in the index: other faults of these pages stay theirs.
  std::set<std::string, std::less<>> own_ids(edits->new_ids.begin(), edits->new_ids.end());
  own_ids.emplace(anchor);
  std::vector<parser::ParsedPage> before;
  before.reserve(edits->pages.size());  // the changes point into it
  std::vector<PageChange> changes;
  std::vector<bool> write;
  std::optional<base::WikiError> too_large;
  auto add = [&](PageEdit& edit) {
    if (!edit.target || too_large) return;
    const bool changed = !edit.new_ids.empty();
    if (auto size = check_page_size(edit.target->id, edit.text); !size) {
      if (changed) too_large = std::move(size.error());  // one that only keeps the id is left as it is
      return;
    }
    auto old_page = parse_page_for_writing(edit.target->id, edit.text);
    if (!old_page) {
      if (changed) too_large = std::move(old_page.error());
      return;
    }
    before.push_back(std::move(*old_page));
    Expected expected;
    expected.old_page = &before.back();
    expected.given_up.emplace(anchor);
    expected.own_ids = own_ids;
    std::string text = changed ? join_lines(edit.lines, edit.text.ends_with('\n')) : std::move(edit.text);
    changes.push_back(PageChange{std::move(*edit.target), std::move(text), std::move(expected)});
    write.push_back(changed);
  };
  for (size_t i = 0; i < edits->pages.size(); ++i) {
    if (i != edits->kept && !edits->pages[i].new_ids.empty()) add(edits->pages[i]);
  }
  if (edits->kept) add(edits->pages[*edits->kept]);
  if (too_large) return base::fail(std::move(*too_large));
  auto prepared = prepare_pages(wiki, std::move(changes));
  if (!prepared) return base::fail(std::move(prepared.error()));
  if (before_commit) {
    std::set<std::string> to_change;
    for (size_t i = 0; i < prepared->size(); ++i) {
      if (write[i]) to_change.insert((*prepared)[i].target.id);
    }
    DuplicateAnchorFix pending = fix;
    pending.new_ids = edits->new_ids;
    pending.pages.assign(to_change.begin(), to_change.end());
    if (auto kept = before_commit(pending); !kept) return base::fail(std::move(kept.error()));
  }

  std::set<std::string> changed_pages;
  for (size_t i = 0; i < prepared->size(); ++i) {
    PreparedPage& page = (*prepared)[i];
    const std::string id = page.target.id;
    if (!write[i]) {
      // The page that keeps the anchor, unchanged: indexed when it is not
      // yet. A failure here leaves it to the next sync.
      (void)index_prepared_page(wiki, std::move(page));
      continue;
    }
    if (auto committed = commit_page(wiki, std::move(page)); !committed)
      return base::fail(std::move(committed.error()));
    changed_pages.insert(id);
  }
  fix.new_ids = std::move(edits->new_ids);
  fix.pages.assign(changed_pages.begin(), changed_pages.end());
  return fix;
}

}  // namespace core::index::writeback
