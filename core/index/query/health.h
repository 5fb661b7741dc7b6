#pragma once
// The health report: dead references, orphan blocks, duplicate anchors (from
// the page files, see anchor_scan.h), ambiguous page links, pages with
// unanchored blocks or parse errors, and flagged and rejected blocks.
//
// Each index step checks out its own pooled connection and gives it back
// before it returns, so the report never holds two at once; no transaction
// spans the steps. Nothing is cached between calls.

#include <cstdint>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/records/block.h"
#include "core/records/health_report.h"
#include "core/records/page.h"
#include "core/wiki_index.h"

namespace core::index::query {

// How many orphans the report lists.
inline constexpr int64_t kHealthOrphanLimit = 100;

// All seven lists, gathered in this order, each step only after the previous
// one succeeded: dead references, orphans (kHealthOrphanLimit), duplicate
// anchors, ambiguous links, unanchored pages, the review queue for "flagged",
// the review queue for "rejected". The first failing step's error is the
// result; no partial report.
[[nodiscard]] base::WikiResult<records::WikiHealthReport> health_report(const WikiIndex& wiki);

// Every reference with resolved = 0, by source page id, then the holding
// block's source line. A kind text that names no kind reads as block_ref.
// Unreadable rows are left out. Fails with Pool, or Sql when the statement
// cannot be prepared or a step fails (a damaged index is never an empty
// list).
[[nodiscard]] base::WikiResult<std::vector<records::DeadRef>> find_dead_refs(const WikiIndex& wiki);

// The blocks that no resolved reference points to, newest `updated_at`
// first, at most `limit`. A resolved reference points to a block when its
// target is the block id, or the part of its target after the first "#" is.
// Plain block rows (no children, properties, refs or meta). Unreadable rows
// are left out. Fails with Pool or Sql.
[[nodiscard]] base::WikiResult<std::vector<records::Block>> find_orphans(const WikiIndex& wiki, int64_t limit);

// Page links whose key (the target before its first "#", every trailing
// ".md" removed, the part after the last "/", ASCII lower-cased) equals a
// title (ASCII lower-cased) that two or more pages share; candidates are
// those pages' ids. By source page id, then source line. Reads no reference
// when no title is shared. Unreadable page rows are left out; an unreadable
// page-link row fails with Sql. Fails with Pool or Sql.
[[nodiscard]] base::WikiResult<std::vector<records::AmbiguousLink>> find_ambiguous_links(const WikiIndex& wiki);

// Pages with has_unanchored_blocks = 1 or a parse error, by id. Unreadable
// rows are left out. Fails with Pool or Sql.
[[nodiscard]] base::WikiResult<std::vector<records::Page>> find_unanchored_pages(const WikiIndex& wiki);

}  // namespace core::index::query
