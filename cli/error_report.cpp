/*
 * Writes a failed command's error object as JSON, with "ok" before "error" because keys follow the
 * table's order.
 */
#include "cli/error_report.h"

namespace cli {
namespace {

constexpr auto kErrorReportTable =
    core::records::record_table<ErrorReport>("ErrorReport", core::records::required_field("ok", &ErrorReport::ok),
                                             core::records::required_field("error", &ErrorReport::error));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(ErrorReport, error_report, kErrorReportTable)

}  // namespace cli
