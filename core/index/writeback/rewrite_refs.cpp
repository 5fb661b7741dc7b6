#include "core/index/writeback/rewrite_refs.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "core/index/write_lock.h"
#include "core/index/writeback/page_commit.h"
#include "core/parser/ast.h"

namespace core::index::writeback {
namespace {

constexpr std::string_view kCandidatePagesSql =
    "SELECT DISTINCT b.page_id FROM refs r JOIN blocks b ON b.id = r.src_block WHERE r.target = ? OR r.target LIKE ?";

using base::is_blank;

// A new id or target that would corrupt every page that links to it (break
// a link open or shut, start an alias, or end the line) is refused.
base::WikiResult<void> check_rewrite_target(std::string_view to) {
  const bool bad = is_blank(to) || to.find("[[") != std::string_view::npos || to.find("]]") != std::string_view::npos ||
                   to.find_first_of("|\r\n") != std::string_view::npos;
  if (!bad) return {};
  return base::fail(base::WikiError::other(fmt::format("invalid rewrite target: {}", to)));
}

// Appends to `pages` the ids of the pages holding a reference whose target is
// `exact` or matches the LIKE pattern `like`. An unreadable row is skipped and
// a failure while stepping ends the listing; neither is reported.
base::WikiResult<void> list_candidate_pages(sqlite::Connection& conn, std::string_view exact, std::string_view like,
                                            std::vector<std::string>& pages) {
  auto stmt = conn.prepare(kCandidatePagesSql);
  if (!stmt) return base::fail(stmt.error());
  if (auto r = stmt->bind(1, exact); !r) return r;
  if (auto r = stmt->bind(2, like); !r) return r;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    auto page = stmt->text("page_id");
    if (page) pages.push_back(std::move(*page));
  }
  return {};
}

// Replaces every occurrence of `from` by `to` in one left-to-right pass.
size_t replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t count = 0;
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) {
    out.append(text, copied, at - copied).append(to);
    copied = at + from.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, copied);
  text = std::move(out);
  return count;
}

// Edits each page with `edit` (which returns the number of replacements it
// made in the text) and commits the pages it changed; returns the total.
// Every changed page is checked before the first is written: one that the
// index could not take refuses the whole rewrite, so no page is left with the
// old text while others have the new.
template <typename Edit>
base::WikiResult<uint64_t> edit_pages(const WikiIndex& wiki, const std::vector<std::string>& pages, Edit&& edit) {
  uint64_t total = 0;
  std::vector<PageChange> changes;
  std::vector<parser::ParsedPage> before;
  before.reserve(pages.size());  // the changes point into it
  for (const std::string& page : pages) {
    auto target = resolve_page_target(wiki, page);
    if (!target) continue;  // a page whose folders lead out of the root is not touched
    auto read = read_page_text(target->file);
    if (!read || !*read) continue;  // a page that cannot be read is skipped
    std::string text = std::move(**read);
    const std::string old_text = text;
    const size_t count = edit(text);
    if (count == 0) continue;
    if (auto size = check_page_size(target->id, text); !size) return base::fail(std::move(size.error()));
    auto old_page = parse_page_for_writing(target->id, old_text);
    if (!old_page) return base::fail(std::move(old_page.error()));
    before.push_back(std::move(*old_page));
    Expected expected;  // references change, anchors stay
    expected.old_page = &before.back();
    changes.push_back(PageChange{std::move(*target), std::move(text), std::move(expected)});
    total += count;
  }
  auto prepared = prepare_pages(wiki, std::move(changes));
  if (!prepared) return base::fail(std::move(prepared.error()));
  for (PreparedPage& page : *prepared) {
    if (auto committed = commit_page(wiki, std::move(page)); !committed) return base::fail(committed.error());
  }
  return total;
}

// Rewrites the wiki links and embeds of `text` whose trimmed target is one
// of `variants` to `target`; returns how many. A link is "[[", one or more
// characters other than "]", "]]", with an optional "!" before it; the part
// from its first "#" on is kept.
size_t rewrite_link_targets(std::string& text, const std::vector<std::string>& variants, std::string_view target) {
  std::string out;
  size_t copied = 0;
  size_t count = 0;
  size_t from = 0;
  while (true) {
    const size_t open = text.find("[[", from);
    if (open == std::string::npos) break;
    const size_t close = text.find(']', open + 2);
    if (close == std::string::npos) break;
    if (close == open + 2 || close + 1 >= text.size() || text[close + 1] != ']') {
      from = open + 1;
      continue;
    }
    const bool embed = open > 0 && open - 1 >= copied && text[open - 1] == '!';
    const std::string_view inner = std::string_view(text).substr(open + 2, close - open - 2);
    const size_t hash = inner.find('#');
    const std::string_view link = base::trim_unicode_whitespace(inner.substr(0, hash));
    from = close + 2;
    if (!std::binary_search(variants.begin(), variants.end(), link)) continue;
    const size_t start = embed ? open - 1 : open;
    out.append(text, copied, start - copied);
    out += embed ? "![[" : "[[";
    out += target;
    if (hash != std::string_view::npos) out.append(inner.substr(hash));
    out += "]]";
    copied = close + 2;
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, copied);
  text = std::move(out);
  return count;
}

// `to` as a link target: "\" turned into "/", every trailing ".md" removed.
std::string link_target(std::string_view to) {
  std::string target(to);
  std::replace(target.begin(), target.end(), '\\', '/');
  while (target.ends_with(".md")) target.resize(target.size() - 3);
  return target;
}

}  // namespace

std::vector<std::string> normalize_page_path(std::string_view target) {
  std::string p(target);
  std::replace(p.begin(), p.end(), '\\', '/');
  const size_t first = p.find_first_not_of('/');
  p = first == std::string::npos ? std::string() : p.substr(first, p.find_last_not_of('/') - first + 1);
  std::string q = p;
  while (q.ends_with(".md")) q.resize(q.size() - 3);
  std::vector<std::string> variants = {p, q};
  const std::string_view last = std::string_view(p).substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
  if (!last.empty() && last != ".." && last != ".") {
    const size_t dot = last.rfind('.');
    variants.emplace_back(dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot));
  }
  std::sort(variants.begin(), variants.end());
  variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
  return variants;
}

namespace {

// The pages that hold a reference to the block `from` or a link to it, in the
// order the index lists them.
base::WikiResult<std::vector<std::string>> block_ref_pages(const WikiIndex& wiki, std::string_view from) {
  std::vector<std::string> pages;
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  if (auto listed = list_candidate_pages(**conn, from, fmt::format("%#{}", from), pages); !listed) {
    return base::fail(listed.error());
  }
  return pages;
}

// The pages that hold a link to one of `variants`, in ascending order. The
// index stores a link's target with ".md" whether or not the link wrote it:
// each variant is looked for with ".md" too.
base::WikiResult<std::vector<std::string>> link_pages(const WikiIndex& wiki, const std::vector<std::string>& variants) {
  std::vector<std::string> listed;
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(conn.error());
  for (const std::string& variant : variants) {
    for (const std::string& stored : {variant, variant + ".md"}) {
      if (auto r = list_candidate_pages(**conn, stored, stored + "#%", listed); !r) return base::fail(r.error());
    }
  }
  const std::set<std::string> ordered(listed.begin(), listed.end());
  return std::vector<std::string>(ordered.begin(), ordered.end());
}

// The edit of rewrite_block_refs: "((from))" and "#^from]]".
auto block_ref_edit(std::string_view from, std::string_view to) {
  return [old_ref = fmt::format("(({}))", from), new_ref = fmt::format("(({}))", to),
          old_link = fmt::format("#^{}]]", from), new_link = fmt::format("#^{}]]", to)](std::string& text) {
    const size_t refs = replace_all(text, old_ref, new_ref);
    return refs + replace_all(text, old_link, new_link);
  };
}

// The edit of rewrite_links.
auto link_edit(std::vector<std::string> variants, std::string target) {
  return [variants = std::move(variants), target = std::move(target)](std::string& text) {
    return rewrite_link_targets(text, variants, target);
  };
}

// The new link target for `to`, or Other "invalid rewrite target: {to}".
base::WikiResult<std::string> checked_link_target(std::string_view to) {
  if (auto valid = check_rewrite_target(to); !valid) return base::fail(valid.error());
  std::string target = link_target(to);
  if (is_blank(target)) return base::fail(base::WikiError::other(fmt::format("invalid rewrite target: {}", to)));
  return target;
}

}  // namespace

base::WikiResult<uint64_t> rewrite_block_refs(const WikiIndex& wiki, std::string_view from, std::string_view to) {
  if (auto valid = check_rewrite_target(to); !valid) return base::fail(valid.error());
  if (is_blank(from)) return 0;
  auto lock = lock_wiki_for_writing(wiki);
  if (!lock) return base::fail(lock.error());
  auto pages = block_ref_pages(wiki, from);
  if (!pages) return base::fail(pages.error());
  return edit_pages(wiki, *pages, block_ref_edit(from, to));
}

base::WikiResult<uint64_t> rewrite_links(const WikiIndex& wiki, std::string_view from, std::string_view to) {
  auto target = checked_link_target(to);
  if (!target) return base::fail(target.error());
  if (is_blank(from)) return 0;
  const std::vector<std::string> variants = normalize_page_path(from);
  auto lock = lock_wiki_for_writing(wiki);
  if (!lock) return base::fail(lock.error());
  auto pages = link_pages(wiki, variants);
  if (!pages) return base::fail(pages.error());
  return edit_pages(wiki, *pages, link_edit(variants, std::move(*target)));
}

base::WikiResult<uint64_t> rewrite_references(const WikiIndex& wiki, std::string_view from, std::string_view to) {
  auto target = checked_link_target(to);
  if (!target) return base::fail(target.error());
  if (is_blank(from)) return 0;
  auto lock = lock_wiki_for_writing(wiki);
  if (!lock) return base::fail(lock.error());
  auto pages = block_ref_pages(wiki, from);
  if (!pages) return base::fail(pages.error());
  auto linking = link_pages(wiki, normalize_page_path(from));
  if (!linking) return base::fail(linking.error());
  const std::set<std::string> listed(pages->begin(), pages->end());
  for (std::string& page : *linking) {
    if (!listed.contains(page)) pages->push_back(std::move(page));
  }
  return edit_pages(wiki, *pages,
                    [refs = block_ref_edit(from, to), links = link_edit(normalize_page_path(from), *target)](
                        std::string& text) { return refs(text) + links(text); });
}

}  // namespace core::index::writeback
