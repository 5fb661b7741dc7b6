#pragma once
// ImportResult: the outcome of importing one outside file. Printed by import;
// ingest hands its value tree (keys sorted) to the ingest workflow, which
// stores it as the details of the task's first event: field names are JSON
// keys, do not rename.

#include <cstdint>
#include <optional>
#include <string>

#include "core/records/record_json.h"

namespace cli {

struct ImportResult {
  std::string raw_path;                       // the copy in the raw folder (the earlier one for a duplicate)
  std::optional<std::string> extracted_path;  // the extracted Markdown page, when one was written
  std::optional<std::string> page_id;         // the indexed page, when one was indexed
  bool duplicate = false;                     // same content hash imported before
  uint64_t blocks = 0;                        // blocks of the page in the index; 0 without a page
  std::string title_guess;                    // the page's title; empty without a page
};

// serialize_import_result (the import printer), import_result_to_json_value
// (the ingest request's import details).
LUMARQ_JSON_RECORD_WRITER(ImportResult, import_result)

}  // namespace cli
