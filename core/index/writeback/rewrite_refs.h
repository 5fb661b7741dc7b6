#pragma once
// Rewriting references across pages, when a block or a page is to be known
// under another id or path: block references "((id))" and block links
// "...#^id]]" (rewrite_block_refs), wiki links and embeds "[[target]]"
// (rewrite_links). The pages to edit are those whose blocks hold a matching
// reference in the index; each changed page is replaced atomically and
// re-indexed, all under the wiki's write lock (taken once per call).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/wiki_index.h"

namespace core::index::writeback {

// Replaces every "((from))" by "((to))" and every "#^from]]" by "#^to]]" in
// the pages whose references target `from` or end in "#" + `from`; returns
// the number of replacements. A blank `from` rewrites nothing (0). A `to`
// that is blank or holds "[[", "]]", "|", CR or LF fails with Other
// "invalid rewrite target: {to}" before anything is read.
// Every changed page is checked (page_commit.h) before the first is
// written: Other "cannot write {page}: {reason}" for one that the index could
// not take refuses the whole rewrite, and nothing is written. Other failures:
// Pool or Sql while listing the pages or from the index; Io when the lock
// cannot be taken or a changed page cannot be written (pages before it stay
// rewritten and indexed). A page that cannot be read is skipped.
[[nodiscard]] base::WikiResult<uint64_t> rewrite_block_refs(const WikiIndex& wiki, std::string_view from,
                                                            std::string_view to);

// Rewrites every wiki link and embed "[[target#suffix]]" whose trimmed target
// is one of the path variants of `from` (normalize_page_path) to the new
// target (the pages are listed by each variant and each variant with ".md",
// as the index stores link targets): `to` with "\" turned into "/" and trailing ".md" removed; the "!"
// of an embed and the "#..." suffix are kept. Returns the number of links
// rewritten. Blank `from`, invalid `to` and failures as for
// rewrite_block_refs.
[[nodiscard]] base::WikiResult<uint64_t> rewrite_links(const WikiIndex& wiki, std::string_view from,
                                                       std::string_view to);

// rewrite_block_refs then rewrite_links with the same pair (the
// "rewrite-ref" workflow action), as one rewrite: every page either holds
// gets both edits and is written once, and every changed page of both is
// checked before the first is written. Returns the sum of both counts. Fails
// as they do; a `to` that either refuses is refused before anything is read.
[[nodiscard]] base::WikiResult<uint64_t> rewrite_references(const WikiIndex& wiki, std::string_view from,
                                                            std::string_view to);

// The variants of a page target: P (every "\" turned into "/", leading and
// trailing "/" removed), Q (P without every trailing ".md") and S (the file
// stem of P's last component, when it has one), sorted by byte order without
// repeats. It returns the list of variants, not one normalized path; the
// name is kept because it is the operation's published name: do not rename.
std::vector<std::string> normalize_page_path(std::string_view target);

}  // namespace core::index::writeback
