#pragma once
// WikiStats: the counts of the stats command. Written only; field names are
// JSON keys.

#include <cstdint>

#include "core/records/record_json.h"

namespace core::records {

struct WikiStats {
  uint32_t pages = 0;
  uint32_t blocks = 0;
  uint32_t refs = 0;
  uint32_t dead_refs = 0;         // references not resolved
  uint32_t unanchored_pages = 0;  // pages flagged with blocks without anchors
  uint32_t daily = 0;             // pages by kind: daily, concept, source, page, raw
  uint32_t concepts = 0;
  uint32_t sources = 0;
  uint32_t generic = 0;
  uint32_t raw = 0;
};

// serialize_wiki_stats, wiki_stats_to_json_value.
LUMARQ_JSON_RECORD_WRITER(WikiStats, wiki_stats)

}  // namespace core::records
