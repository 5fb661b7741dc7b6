#pragma once
// The counts of the stats command: pages, blocks, references, unresolved
// references, pages with unanchored blocks, and pages per page kind.

#include <cstdint>
#include <string_view>

#include "core/records/wiki_stats.h"
#include "core/sqlite/sqlite_db.h"
#include "core/wiki_index.h"

namespace core::index::query {

// The ten counts, read one after another on one pooled connection without a
// transaction (so not a snapshot). Each count keeps the low 32 bits of the
// stored 64-bit value. Fails with Pool, or with Sql when one of the pages,
// blocks or refs counts cannot be taken; a failure of any later count leaves
// that field 0. Pages without a kind count in `pages` only.
[[nodiscard]] base::WikiResult<records::WikiStats> wiki_stats(const WikiIndex& wiki);

// The number of pages whose kind column is exactly `kind` (a PageKind text),
// on the caller's connection; 0 when the count cannot be taken.
int64_t count_pages_of_kind(sqlite::Connection& conn, std::string_view kind);

}  // namespace core::index::query
