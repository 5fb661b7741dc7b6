#pragma once
// Reference targets and resolved flags. Every stored reference carries a
// target key derived from how it was written and from the page that holds it
// (ref_target_key), and a flag saying whether that target exists in the index
// (resolve_refs). Backlinks, the graph and the health report read the keys;
// the statistics and the health report count the flags. The key forms are a
// persistent format: do not change them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/records/ref.h"
#include "core/sqlite/sqlite_db.h"

namespace core::index {

// The target key stored in refs.target for a reference as parsed (kind,
// raw_text and, for media, target), written in the page `page_id`:
//   ((b-x))               "{page_id}#b-x"
//   #tag                  "tag"
//   [[P]] [[P.md]] [[ P ]]  "P"; when P holds a "/": "P.md"
//   [[P#^b-x]] ![[P#^b-x]]  "P#b-x" (no caret)
//   [[P#H]]               "P#H"
//   [[#^b-x]] [[#H]]      the holding page's id in place of P
//   media                 its target (the image path), else its raw text
// The parser's link parts are not used: the key is derived from raw_text.
std::string ref_target_key(const records::Ref& ref, std::string_view page_id);

// The folders a bare page name is looked for in, in this order.
inline constexpr std::array<std::string_view, 5> kLinkFolders = {"pages", "concepts", "sources", "daily", "raw"};

// The pages a link can resolve against: their ids and titles, compared byte
// for byte.
struct KnownPages {
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> titles;
};

// Whether a reference of this kind text and target resolves:
// - "tag", "media": always;
// - "block_ref", "embed": the part after the first "#" (the whole target when
//   there is none) is at least "b-" plus more and names an existing block;
//   the page part is not looked at;
// - "page_link", "heading": the part before the first "#" names a page: with
//   a "/" by id (".md" appended unless it ends in ".md"); without, as
//   pages/, concepts/, sources/, daily/ or raw/ + part + ".md", else as an
//   exact page title; the heading is not looked at;
// - any other kind: never.
// `block_exists` answers block-id lookups; a failed lookup answers false.
bool target_resolves(std::string_view kind, std::string_view target, const KnownPages& pages,
                     const std::function<bool(std::string_view)>& block_exists);

// Re-decides the resolved flag of every reference in the index against the
// index as it stands, on the caller's connection and inside its transaction,
// writing only the flags that change (the result equals resetting every flag
// to 0 and setting the resolved ones to 1). A reference row that cannot be
// read ends unresolved; a failing block lookup counts as not found. Fails
// with Sql when the references or pages cannot be listed or a flag cannot be
// written; the caller then rolls back.
[[nodiscard]] base::WikiResult<void> resolve_refs(sqlite::Connection& conn);

// Sets the resolved flag of the references `ids` to `resolved`, in one
// statement (nothing for no ids). Fails with Sql.
[[nodiscard]] base::WikiResult<void> set_resolved_flags(sqlite::Connection& conn, const std::vector<int64_t>& ids,
                                                        bool resolved);

}  // namespace core::index
