#pragma once
// Backlinks: the references stored in the index whose target is a given text
// or ends with "#" and that text, with the blocks that hold them.

#include <string_view>
#include <vector>

#include "core/records/backlink.h"
#include "core/wiki_index.h"

namespace core::index::query {

// Every reference whose stored target equals `target` byte for byte, or
// matches LIKE "%#" + target (ASCII letters without regard to case; "%" and
// "_" in `target` act as wildcards), once each, in the order the database
// returns them; no limit. The target is used unchanged. Each backlink holds
// the holding block as read from its row (no children, properties, refs or
// meta), its page's title, the kind (block_ref for a kind text that names no
// kind) and the raw text. Fails with Pool, or with Sql when the statement
// cannot be prepared, bound or stepped or any row cannot be read (nothing
// partial is returned).
[[nodiscard]] base::WikiResult<std::vector<records::Backlink>> list_backlinks(const WikiIndex& wiki,
                                                                              std::string_view target);

}  // namespace core::index::query
