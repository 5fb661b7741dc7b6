/*
 * Lists the seven counts in the order the direct writer emits them and expands the writer macro,
 * which draws both output forms from that one table.
 */
#include "core/records/reindex_report.h"

namespace core::records {
namespace {

using R = ReindexReport;
constexpr auto kReindexReportTable = record_table<R>(
    "ReindexReport", required_field("scanned", &R::scanned), required_field("unchanged", &R::unchanged),
    required_field("updated", &R::updated), required_field("deleted", &R::deleted),
    required_field("errors", &R::errors), required_field("blocks", &R::blocks), required_field("refs", &R::refs));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(ReindexReport, reindex_report, kReindexReportTable)

}  // namespace core::records
