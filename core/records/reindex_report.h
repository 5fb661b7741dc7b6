#pragma once
// ReindexReport: the counts of one sync or full rebuild of the index.
// Written only: directly by reindex and init, and as a value tree (keys
// sorted) inside the doctor result. Field names are JSON keys.

#include <cstdint>

#include "core/records/record_json.h"

namespace core::records {

struct ReindexReport {
  uint64_t scanned = 0;    // page files found by the walk
  uint64_t unchanged = 0;  // content hash matched; left alone
  uint64_t updated = 0;    // (re)indexed
  uint64_t deleted = 0;    // index pages whose file is gone
  uint64_t errors = 0;     // files whose indexing failed
  uint64_t blocks = 0;     // blocks of the updated files
  uint64_t refs = 0;       // references of the updated files
};

// serialize_reindex_report, reindex_report_to_json_value.
LUMARQ_JSON_RECORD_WRITER(ReindexReport, reindex_report)

}  // namespace core::records
