#include "core/index/page_ref_resolution.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/base/utf8.h"
#include "core/index/json_lists.h"
#include "core/index/ref_resolution.h"

namespace core::index {
namespace {

constexpr std::string_view kPageRowSql = "SELECT title FROM pages WHERE id = ?1";
constexpr std::string_view kPageBlocksSql = "SELECT id FROM blocks WHERE page_id = ?1";
constexpr std::string_view kOwnRefsSql =
    "SELECT r.id FROM refs r JOIN blocks b ON b.id = r.src_block WHERE b.page_id = ?1";
// Targets equal to the key, or the key followed by "#" and anything ("$"
// follows "#" in byte order): two ranges of idx_refs_target.
constexpr std::string_view kRefsByPageKeySql =
    "SELECT id FROM refs WHERE target = ?1 UNION ALL "
    "SELECT id FROM refs WHERE target >= ?1 || '#' AND target < ?1 || '$'";
constexpr std::string_view kBlocksMentioningSql = "SELECT block_id FROM fts WHERE fts MATCH ?1";
constexpr std::string_view kRefsOfBlocksSql =
    "SELECT id FROM refs WHERE src_block IN (SELECT value FROM json_each(?1))";
constexpr std::string_view kRefRowsSql =
    "SELECT id, target, kind, resolved FROM refs WHERE id IN (SELECT value FROM json_each(?1))";
constexpr std::string_view kKnownIdsSql = "SELECT id FROM pages WHERE id IN (SELECT value FROM json_each(?1))";
// The NOCASE index finds the candidates; the set keeps exact matches only.
constexpr std::string_view kKnownTitlesSql =
    "SELECT title FROM pages WHERE title COLLATE NOCASE IN (SELECT value FROM json_each(?1))";
constexpr std::string_view kKnownBlocksSql = "SELECT id FROM blocks WHERE id IN (SELECT value FROM json_each(?1))";

// Block ids per full-text query.
constexpr size_t kIdsPerMatch = 64;

// Runs `sql` with `arg` bound to ?1 and calls `row` for each result row.
template <typename Row>
base::WikiResult<void> for_each_row(sqlite::Connection& conn, std::string_view sql, std::string_view arg, Row&& row) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  if (auto r = stmt->bind(1, arg); !r) return r;
  while (true) {
    auto step = stmt->step();
    if (!step) return base::fail(step.error());
    if (!*step) return {};
    row(*stmt);
  }
}

// Collects the first column of each row as text (rows whose value is not
// text are passed over).
base::WikiResult<void> collect_texts(sqlite::Connection& conn, std::string_view sql, std::string_view arg,
                                     std::unordered_set<std::string>& out) {
  return for_each_row(conn, sql, arg, [&](const sqlite::Statement& s) {
    if (s.column_type(0) == SQLITE_TEXT) out.insert(s.column_text(0));
  });
}

base::WikiResult<void> collect_ids(sqlite::Connection& conn, std::string_view sql, std::string_view arg,
                                   std::set<int64_t>& out) {
  return for_each_row(conn, sql, arg, [&](const sqlite::Statement& s) {
    if (s.column_type(0) == SQLITE_INTEGER) out.insert(s.column_int64(0));
  });
}

// The page parts whose resolution the change can affect: the forms of the
// page's id when the page came or went, and its old and new titles when
// either changed (with the page's own existence). A page that stays with its
// title changes no page link.
std::vector<std::string> page_keys(std::string_view page_id, const PageNames& before, const PageNames& after) {
  if (before.exists == after.exists && before.title == after.title) return {};
  std::vector<std::string> keys;
  if (before.exists != after.exists) keys.emplace_back(page_id);
  if (before.exists != after.exists && page_id.ends_with(".md")) {
    const std::string_view bare = page_id.substr(0, page_id.size() - 3);
    keys.emplace_back(bare);
    const size_t slash = bare.find('/');
    if (slash != std::string_view::npos && bare.find('/', slash + 1) == std::string_view::npos &&
        std::find(kLinkFolders.begin(), kLinkFolders.end(), bare.substr(0, slash)) != kLinkFolders.end()) {
      keys.emplace_back(bare.substr(slash + 1));
    }
  }
  for (const PageNames* names : {&before, &after}) {
    if (names->exists) keys.push_back(names->title);  // a title that some other page holds too is decided again
  }
  std::erase_if(keys, [](const std::string& key) { return key.empty() || key.find('#') != std::string::npos; });
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The block ids in one of the lists and not in the other.
std::vector<std::string> changed_block_ids(const PageNames& before, const PageNames& after) {
  const std::unordered_set<std::string> old_ids(before.block_ids.begin(), before.block_ids.end());
  const std::unordered_set<std::string> new_ids(after.block_ids.begin(), after.block_ids.end());
  std::vector<std::string> changed;
  for (const std::string& id : before.block_ids) {
    if (!new_ids.contains(id)) changed.push_back(id);
  }
  for (const std::string& id : after.block_ids) {
    if (!old_ids.contains(id)) changed.push_back(id);
  }
  return changed;
}

// The full-text phrase that every text holding `id` holds: for a block id
// "b-" and letters and digits, the letters and digits alone (the tokenizer
// splits at "-", and "b" is in every block reference, so its list is long);
// else the whole id as a phrase.
std::string id_phrase(std::string_view id) {
  std::string_view tail = id.substr(std::min<size_t>(2, id.size()));
  const bool plain = id.starts_with("b-") && !tail.empty() &&
                     std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
  std::string phrase = "\"";
  for (char c : plain ? tail : id) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
  return phrase + '"';
}

// The blocks whose full-text content holds the phrase of one of `ids` (a
// superset of the blocks that mention them). Fails when the full-text table
// cannot answer.
base::WikiResult<std::vector<std::string>> blocks_mentioning(sqlite::Connection& conn,
                                                             const std::vector<std::string>& ids) {
  std::unordered_set<std::string> found;
  for (size_t start = 0; start < ids.size(); start += kIdsPerMatch) {
    std::string query = "content : (";
    for (size_t i = start; i < std::min(ids.size(), start + kIdsPerMatch); ++i) {
      if (i > start) query += " OR ";
      query += id_phrase(ids[i]);
    }
    query += ')';
    if (auto r = collect_texts(conn, kBlocksMentioningSql, query, found); !r) return base::fail(r.error());
  }
  return std::vector<std::string>(found.begin(), found.end());
}

// One reference to decide.
struct RefRow {
  int64_t id = 0;
  int64_t stored = -1;  // the flag as stored; -1 when it is not 0 or 1
  bool readable = false;
  std::string target;
  std::string kind;
};

base::WikiResult<std::vector<RefRow>> read_refs(sqlite::Connection& conn, const std::set<int64_t>& ids) {
  std::vector<RefRow> rows;
  const std::string list = json_array_of_integers(std::vector<int64_t>(ids.begin(), ids.end()));
  auto read = for_each_row(conn, kRefRowsSql, list, [&](const sqlite::Statement& s) {
    RefRow row;
    row.id = s.column_int64(0);
    if (s.column_type(3) == SQLITE_INTEGER && (s.column_int64(3) == 0 || s.column_int64(3) == 1)) {
      row.stored = s.column_int64(3);
    }
    if (s.column_type(1) == SQLITE_TEXT && s.column_type(2) == SQLITE_TEXT) {
      row.target = s.column_text(1);
      row.kind = s.column_text(2);
      row.readable = base::is_valid_utf8(row.target) && base::is_valid_utf8(row.kind);
    }
    rows.push_back(std::move(row));
  });
  if (!read) return base::fail(read.error());
  return rows;
}

// The pages and blocks of the index that the references can name: only the
// candidates that their targets could look up are read.
base::WikiResult<void> load_names(sqlite::Connection& conn, const std::vector<RefRow>& refs, KnownPages& pages,
                                  std::unordered_set<std::string>& blocks) {
  std::vector<std::string> ids;
  std::vector<std::string> titles;
  std::vector<std::string> block_ids;
  for (const RefRow& ref : refs) {
    if (!ref.readable) continue;
    const std::string_view target = ref.target;
    if (ref.kind == "block_ref" || ref.kind == "embed") {
      const size_t hash = target.find('#');
      block_ids.emplace_back(hash == std::string_view::npos ? target : target.substr(hash + 1));
    } else if (ref.kind == "page_link" || ref.kind == "heading") {
      const std::string_view part = target.substr(0, target.find('#'));
      if (part.find('/') != std::string_view::npos) {
        ids.push_back(std::string(part) + (part.ends_with(".md") ? "" : ".md"));
      } else {
        for (std::string_view folder : kLinkFolders)
          ids.push_back(std::string(folder) + "/" + std::string(part) + ".md");
        titles.emplace_back(part);
      }
    }
  }
  if (auto r = collect_texts(conn, kKnownIdsSql, json_array_of_texts(ids), pages.ids); !r) return r;
  if (auto r = collect_texts(conn, kKnownTitlesSql, json_array_of_texts(titles), pages.titles); !r) return r;
  return collect_texts(conn, kKnownBlocksSql, json_array_of_texts(block_ids), blocks);
}

}  // namespace

base::WikiResult<PageNames> read_page_names(sqlite::Connection& conn, std::string_view page_id) {
  PageNames names;
  auto row = for_each_row(conn, kPageRowSql, page_id, [&](const sqlite::Statement& s) {
    names.exists = true;
    if (s.column_type(0) == SQLITE_TEXT) names.title = s.column_text(0);
  });
  if (!row) return base::fail(row.error());
  auto blocks = for_each_row(conn, kPageBlocksSql, page_id, [&](const sqlite::Statement& s) {
    if (s.column_type(0) == SQLITE_TEXT) names.block_ids.push_back(s.column_text(0));
  });
  if (!blocks) return base::fail(blocks.error());
  return names;
}

base::WikiResult<void> resolve_refs_for_page(sqlite::Connection& conn, std::string_view page_id,
                                             const PageNames& before) {
  auto after = read_page_names(conn, page_id);
  if (!after) return base::fail(after.error());

  std::set<int64_t> candidates;
  if (auto r = collect_ids(conn, kOwnRefsSql, page_id, candidates); !r) return r;
  for (const std::string& key : page_keys(page_id, before, *after)) {
    if (auto r = collect_ids(conn, kRefsByPageKeySql, key, candidates); !r) return r;
  }
  const std::vector<std::string> changed = changed_block_ids(before, *after);
  if (!changed.empty()) {
    auto holders = blocks_mentioning(conn, changed);
    if (!holders) return resolve_refs(conn);
    if (auto r = collect_ids(conn, kRefsOfBlocksSql, json_array_of_texts(*holders), candidates); !r) return r;
  }
  if (candidates.empty()) return {};

  auto refs = read_refs(conn, candidates);
  if (!refs) return base::fail(refs.error());
  KnownPages pages;
  std::unordered_set<std::string> blocks;
  if (auto r = load_names(conn, *refs, pages, blocks); !r) return r;
  const auto block_exists = [&](std::string_view id) { return blocks.contains(std::string(id)); };
  std::vector<int64_t> to_resolved;
  std::vector<int64_t> to_unresolved;
  for (const RefRow& ref : *refs) {
    const bool resolved = ref.readable && target_resolves(ref.kind, ref.target, pages, block_exists);
    if (ref.stored == (resolved ? 1 : 0)) continue;
    (resolved ? to_resolved : to_unresolved).push_back(ref.id);
  }
  if (auto r = set_resolved_flags(conn, to_unresolved, false); !r) return r;
  return set_resolved_flags(conn, to_resolved, true);
}

}  // namespace core::index
