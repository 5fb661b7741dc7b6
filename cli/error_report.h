#pragma once
// ErrorReport: the JSON error object that a failed command writes to
// standard error with --json. Written only; field names are JSON keys.

#include <string>

#include "core/records/record_json.h"

namespace cli {

struct ErrorReport {
  bool ok = false;    // always false
  std::string error;  // top-level message, without its causes
};

// serialize_error_report, error_report_to_json_value.
LUMARQ_JSON_RECORD_WRITER(ErrorReport, error_report)

}  // namespace cli
