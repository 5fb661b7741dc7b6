#pragma once
// DoctorReport: the findings of doctor (folders, index sync, LLM settings)
// with its parts DirectoryStatus, IndexStatus and LlmStatus. Written only;
// field names are JSON keys.

#include <optional>
#include <string>
#include <vector>

#include "core/records/json/json_value.h"
#include "core/records/record_json.h"

namespace cli {

struct DirectoryStatus {
  std::string name;  // folder name under the wiki root
  std::string path;  // the wiki root joined with the name
  bool exists = false;

  bool operator==(const DirectoryStatus&) const = default;
};

// open and synced both come from one sync (which opens the index first), so
// they are equal; stats is present exactly when they are true, error exactly
// when they are false.
struct IndexStatus {
  bool open = false;
  bool synced = false;
  std::optional<core::records::json::JsonValue> stats;  // reindex_report_to_json_value of the sync
  std::optional<std::string> error;                     // top-level message, without causes
};

struct LlmStatus {
  bool enabled = false;
  bool base_url_configured = false;  // base URL not blank
  bool api_key_configured = false;   // API key not blank
  bool model_configured = false;     // model name not blank
  std::optional<std::string> model;  // absent when blank
  bool using_fallback = false;       // exactly when the LLM switch is off

  bool operator==(const LlmStatus&) const = default;
};

struct DoctorReport {
  bool ok = false;
  std::string wiki_root;
  std::vector<DirectoryStatus> directories;  // daily, concepts, sources, pages, raw, .index
  IndexStatus index;
  LlmStatus llm;
  std::vector<std::string> recommendations;  // in the order the checks made them
};

// serialize_<record> and <record>_to_json_value for each of the four.
LUMARQ_JSON_RECORD_WRITER(DirectoryStatus, directory_status)
LUMARQ_JSON_RECORD_WRITER(IndexStatus, index_status)
LUMARQ_JSON_RECORD_WRITER(LlmStatus, llm_status)
LUMARQ_JSON_RECORD_WRITER(DoctorReport, doctor_report)

}  // namespace cli
