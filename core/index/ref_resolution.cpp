#include "core/index/ref_resolution.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/syntax.h"
#include "core/utf8.h"

namespace core::index {
namespace {

using records::RefKind;

// The folders a bare page name is looked for in, in this order.
constexpr std::array<std::string_view, 5> kLinkFolders = {"pages", "concepts", "sources", "daily", "raw"};

void strip_leading(std::string_view& text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

void strip_trailing(std::string_view& text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
}

std::string page_key(const std::optional<std::string>& page, std::string_view holding_page) {
  if (!page) return std::string(holding_page);
  std::string_view name = trim_unicode_whitespace(*page);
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

bool block_part_resolves(std::string_view target, const std::function<bool(std::string_view)>& block_exists) {
  size_t hash = target.find('#');
  std::string_view id = hash == std::string_view::npos ? target : target.substr(hash + 1);
  return id.size() >= 2 && id.starts_with("b-") && block_exists(id);
}

WikiResult<KnownPages> load_known_pages(Connection& conn) {
  auto stmt = conn.prepare("SELECT id, title FROM pages");
  if (!stmt) return records::fail(stmt.error());
  KnownPages pages;
  while (true) {
    auto row = stmt->step();
    if (!row) return records::fail(row.error());
    if (!*row) break;
    // An id or title that is not text cannot equal a looked-up text.
    if (stmt->column_type(0) == SQLITE_TEXT) pages.ids.insert(stmt->column_text(0));
    if (stmt->column_type(1) == SQLITE_TEXT) pages.titles.insert(stmt->column_text(1));
  }
  return pages;
}

// A reference whose stored flag differs from its decision.
struct FlagChange {
  int64_t id;
  bool resolved;
};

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
  LinkTarget link = parse_link_target(raw);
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

WikiResult<void> resolve_refs(Connection& conn) {
  auto pages = load_known_pages(conn);
  if (!pages) return records::fail(pages.error());

  auto block_lookup = conn.prepare("SELECT COUNT(1) FROM blocks WHERE id = ?");
  std::unordered_map<std::string, bool> blocks_seen;
  auto block_exists = [&](std::string_view id) {
    auto [it, fresh] = blocks_seen.try_emplace(std::string(id), false);
    if (!fresh || !block_lookup) return it->second;
    Statement& stmt = *block_lookup;
    stmt.reset();
    if (stmt.bind(1, id) && stmt.step().value_or(false)) it->second = stmt.column_int64(0) > 0;
    return it->second;
  };
  // Many references share a target: decide each (kind, target) once.
  std::unordered_map<std::string, bool> decided;
  std::string memo_key;

  std::vector<FlagChange> changes;
  {
    auto refs = conn.prepare("SELECT id, target, kind, resolved FROM refs");
    if (!refs) return records::fail(refs.error());
    while (true) {
      auto row = refs->step();
      if (!row) return records::fail(row.error());
      if (!*row) break;
      if (refs->column_type(0) != SQLITE_INTEGER) continue;  // no row to update
      const int64_t id = refs->column_int64(0);
      bool resolved = false;
      if (refs->column_type(1) == SQLITE_TEXT && refs->column_type(2) == SQLITE_TEXT) {
        std::string target = refs->column_text(1);
        std::string kind = refs->column_text(2);
        memo_key.assign(kind).push_back('\0');
        memo_key += target;
        auto [it, fresh] = decided.try_emplace(memo_key, false);
        if (fresh) it->second = target_resolves(kind, target, *pages, block_exists);
        resolved = it->second;
      }
      const bool up_to_date = refs->column_type(3) == SQLITE_INTEGER && refs->column_int64(3) == (resolved ? 1 : 0);
      if (!up_to_date) changes.push_back({id, resolved});
    }
  }

  if (changes.empty()) return {};
  auto update = conn.prepare("UPDATE refs SET resolved = ? WHERE id = ?");
  if (!update) return records::fail(update.error());
  for (const FlagChange& change : changes) {
    update->reset();
    if (auto r = update->bind(1, change.resolved ? int64_t{1} : int64_t{0}); !r) return r;
    if (auto r = update->bind(2, change.id); !r) return r;
    if (auto r = update->run(); !r) return r;
  }
  return {};
}

}  // namespace core::index
