#include "core/index/ref_resolution.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/utf8.h"
#include "core/parser/syntax.h"
#include "core/sqlite/row_source.h"

namespace core::index {
namespace {

using records::RefKind;

void strip_leading(std::string_view& text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

void strip_trailing(std::string_view& text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
}

std::string page_key(const std::optional<std::string>& page, std::string_view holding_page) {
  if (!page) return std::string(holding_page);
  std::string_view name = base::trim_unicode_whitespace(*page);
  strip_trailing(name, ".md");
  std::string key(name);
  if (key.find('/') != std::string::npos) key += ".md";
  return key;
}

bool page_part_resolves(std::string_view part, const KnownPages& pages) {
  if (part.find('/') != std::string_view::npos) {
    std::string id(part);
    if (!part.ends_with(".md")) id += ".md";
    return pages.ids.contains(id);
  }
  std::string id;
  for (std::string_view folder : kLinkFolders) {
    id.assign(folder).append("/").append(part).append(".md");
    if (pages.ids.contains(id)) return true;
  }
  return pages.titles.contains(std::string(part));
}

// The block id that a block_ref or embed target names, when it can name one.
std::optional<std::string_view> block_id_of(std::string_view target) {
  const size_t hash = target.find('#');
  std::string_view id = hash == std::string_view::npos ? target : target.substr(hash + 1);
  if (id.size() < 2 || !id.starts_with("b-")) return std::nullopt;
  return id;
}

bool block_part_resolves(std::string_view target, const std::function<bool(std::string_view)>& block_exists) {
  const std::optional<std::string_view> id = block_id_of(target);
  return id && block_exists(*id);
}

base::WikiResult<KnownPages> load_known_pages(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT id, title FROM pages");
  if (!stmt) return base::fail(stmt.error());
  KnownPages pages;
  while (true) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) break;
    // An id or title that is not text cannot equal a looked-up text.
    if (stmt->column_type(0) == SQLITE_TEXT) pages.ids.insert(stmt->column_text(0));
    if (stmt->column_type(1) == SQLITE_TEXT) pages.titles.insert(stmt->column_text(1));
  }
  return pages;
}

}  // namespace

std::string ref_target_key(const records::Ref& ref, std::string_view page_id) {
  if (ref.kind == RefKind::Media) return ref.target.empty() ? ref.raw_text : ref.target;
  std::string_view raw = ref.raw_text;
  if (raw.size() >= 2 && raw.starts_with("((")) {
    strip_leading(raw, "((");
    strip_trailing(raw, "))");
    std::string key(page_id);
    key += '#';
    key += raw;
    return key;
  }
  if (raw.starts_with('#')) {
    strip_leading(raw, "#");
    return std::string(raw);
  }
  strip_leading(raw, "!");
  strip_leading(raw, "[[");
  strip_trailing(raw, "]]");
  parser::LinkTarget link = parser::parse_link_target(raw);
  std::string key = page_key(link.page, page_id);
  if (link.block) {
    key += '#';
    key += *link.block;
  } else if (link.heading) {
    key += '#';
    key += *link.heading;
  }
  return key;
}

bool target_resolves(std::string_view kind, std::string_view target, const KnownPages& pages,
                     const std::function<bool(std::string_view)>& block_exists) {
  if (kind == "tag" || kind == "media") return true;
  if (kind == "block_ref" || kind == "embed") return block_part_resolves(target, block_exists);
  if (kind == "page_link" || kind == "heading") return page_part_resolves(target.substr(0, target.find('#')), pages);
  return false;
}

namespace {

// Which of `ids` are block ids of the index, in one statement (the lookups
// then go through the id index in order), sorted. A failing statement finds
// none, as failing lookups count as not found.
std::vector<std::string> existing_blocks(sqlite::Connection& conn, const std::vector<std::string>& ids) {
  std::vector<std::string> found;
  if (ids.empty()) return found;
  const sqlite::ValueRows rows(ids);
  auto stmt = conn.prepare("SELECT id FROM blocks WHERE id IN (SELECT c0 FROM lumarq_rows(?1))");
  if (!stmt || !sqlite::bind_rows(*stmt, 1, rows)) return found;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    found.push_back(stmt->column_text(0));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The block ids that the block references and embeds name, each once,
// sorted. A row that cannot be read names none. Fails with Sql.
base::WikiResult<std::vector<std::string>> named_block_ids(sqlite::Connection& conn) {
  // One pass over the table ("+kind"): the index on kind would read every
  // such row from the table again, in no order.
  auto refs = conn.prepare("SELECT target FROM refs WHERE +kind IN ('block_ref', 'embed')");
  if (!refs) return base::fail(refs.error());
  std::vector<std::string> ids;
  while (true) {
    auto row = refs->step();
    if (!row) return base::fail(row.error());
    if (!*row) break;
    if (refs->column_type(0) != SQLITE_TEXT) continue;
    if (auto id = block_id_of(refs->column_text_view(0))) ids.emplace_back(*id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Transparent hashing, so that a memo keyed by text is searched by view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

base::WikiResult<void> set_resolved_flags(sqlite::Connection& conn, const std::vector<int64_t>& ids, bool resolved) {
  if (ids.empty()) return {};
  const sqlite::ValueRows rows(ids);
  auto stmt = conn.prepare("UPDATE refs SET resolved = ?1 WHERE id IN (SELECT c0 FROM lumarq_rows(?2))");
  if (!stmt) return base::fail(stmt.error());
  if (auto r = stmt->bind(1, int64_t{resolved ? 1 : 0}); !r) return r;
  if (auto r = sqlite::bind_rows(*stmt, 2, rows); !r) return r;
  return stmt->run();
}

base::WikiResult<void> resolve_refs(sqlite::Connection& conn) {
  auto pages = load_known_pages(conn);
  if (!pages) return base::fail(pages.error());
  // What the lookups need is held in memory, not the references: the
  // existing blocks among those named, and the page parts decided so far
  // (a page's id or title, or a dead link's name). Each reference is decided
  // as it is read (measured on 100,000 pages and 2.5 million references:
  // keeping every reference and every distinct target took about 250 MB).
  auto named = named_block_ids(conn);
  if (!named) return base::fail(named.error());
  const std::vector<std::string> blocks = existing_blocks(conn, *named);
  named->clear();
  named->shrink_to_fit();
  const auto block_exists = [&](std::string_view id) { return std::binary_search(blocks.begin(), blocks.end(), id); };
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> page_parts;

  // Only the flags that change are written; the result is that of setting
  // every flag to 0 and then the resolved ones to 1.
  std::vector<int64_t> to_resolved;
  std::vector<int64_t> to_unresolved;
  {
    auto refs = conn.prepare("SELECT id, target, kind, resolved FROM refs");
    if (!refs) return base::fail(refs.error());
    while (true) {
      auto row = refs->step();
      if (!row) return base::fail(row.error());
      if (!*row) break;
      if (refs->column_type(0) != SQLITE_INTEGER) continue;  // no row to update
      int64_t stored = -1;                                   // the flag as stored; -1 when it is not 0 or 1
      if (refs->column_type(3) == SQLITE_INTEGER) {
        const int64_t flag = refs->column_int64(3);
        if (flag == 0 || flag == 1) stored = flag;
      }
      // A target or kind that is not text (or not UTF-8) cannot be read: the
      // reference stays unresolved.
      bool resolved = false;
      if (refs->column_type(1) == SQLITE_TEXT && refs->column_type(2) == SQLITE_TEXT) {
        const std::string_view target = refs->column_text_view(1);
        const std::string_view kind = refs->column_text_view(2);
        if (base::is_valid_utf8(target) && base::is_valid_utf8(kind)) {
          if (kind == "page_link" || kind == "heading") {
            const std::string_view part = target.substr(0, target.find('#'));
            auto known = page_parts.find(part);
            if (known == page_parts.end()) {
              known = page_parts.emplace(std::string(part), page_part_resolves(part, *pages)).first;
            }
            resolved = known->second;
          } else {
            resolved = target_resolves(kind, target, *pages, block_exists);
          }
        }
      }
      if (stored == (resolved ? 1 : 0)) continue;
      (resolved ? to_resolved : to_unresolved).push_back(refs->column_int64(0));
    }
  }
  if (auto r = set_resolved_flags(conn, to_unresolved, false); !r) return r;
  return set_resolved_flags(conn, to_resolved, true);
}

}  // namespace core::index
