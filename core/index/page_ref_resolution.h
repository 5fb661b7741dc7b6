#pragma once
// Reference resolution after one page was rewritten or removed, without
// reading every reference of the wiki: only the references whose decision
// can have changed are decided again (resolve_refs in ref_resolution.h
// decides them all). A page write names, removes or adds:
// - the page itself, when it came or went (its id, its id without ".md",
//   its bare name in one of the link folders), and its title, old and new,
//   when the title changed or the page came or went: page links and heading
//   links whose page part is one of these are decided again, found through
//   the index on refs.target;
// - block ids: those of the old version that the new one lacks and the
//   new ones the old one lacked. Block references and embeds name a block id
//   literally in the text of the block that holds them, so their blocks are
//   found through the full-text table (a phrase match on the id; a superset,
//   checked exactly), and their references are decided again;
// - its own references, which are all decided.
// When the flags were those of resolve_refs before the write, they are
// those of resolve_refs after it. When the full-text lookup fails, every
// reference is decided again (resolve_refs).

#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/sqlite/sqlite_db.h"

namespace core::index {

// What a page contributes to the resolution of references: whether it has a
// row, its title and its block ids.
struct PageNames {
  bool exists = false;
  std::string title;
  std::vector<std::string> block_ids;
};

// The page's names as the index holds them now. Fails with Sql.
[[nodiscard]] base::WikiResult<PageNames> read_page_names(sqlite::Connection& conn, std::string_view page_id);

// Decides again, on the caller's connection inside its transaction, the
// references that the change of `page_id` from `before` to its current rows
// can affect, writing only the flags that change. Fails with Sql; the caller
// then rolls back.
[[nodiscard]] base::WikiResult<void> resolve_refs_for_page(sqlite::Connection& conn, std::string_view page_id,
                                                           const PageNames& before);

}  // namespace core::index
