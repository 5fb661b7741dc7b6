/*
 * Binds the workflow records to JSON in both directions through three tables. A table's entry
 * order sets the key order of direct output, the element order of the array form and the indexes
 * the field visitors return, so moving an entry changes how stored arrays read.
 */
#include "core/records/workflow_plan.h"

namespace core::records {
namespace {

using Op = WikiWorkflowOperation;
// The required entries come first, so an array may stop after payload, its fifth element, and
// leave the remaining four at their defaults.
constexpr auto kOperationTable = record_table<Op>(
    "WikiWorkflowOperation", required_field("id", &Op::id), required_field("action", &Op::action),
    required_field("title", &Op::title), required_field("description", &Op::description),
    required_field("payload", &Op::payload), defaulted_field("requires_confirmation", &Op::requires_confirmation),
    defaulted_field("status", &Op::status), defaulted_field("result", &Op::result),
    defaulted_field("error", &Op::error));

// The operations entry reads and writes its elements through the operation's own hooks.
constexpr auto kPlanTable =
    record_table<WikiWorkflowPlan>("WikiWorkflowPlan", defaulted_field("summary", &WikiWorkflowPlan::summary),
                                   defaulted_field("operations", &WikiWorkflowPlan::operations),
                                   defaulted_field("warnings", &WikiWorkflowPlan::warnings));

using Report = WikiWorkflowReport;
// UsizeCodec puts "usize" into the messages for a bad count.
constexpr auto kReportTable = record_table<Report>(
    "WikiWorkflowReport", defaulted_field<records::json::UsizeCodec>("applied", &Report::applied),
    defaulted_field<records::json::UsizeCodec>("skipped", &Report::skipped),
    defaulted_field<records::json::UsizeCodec>("failed", &Report::failed),
    defaulted_field("pages_changed", &Report::pages_changed), defaulted_field("health_after", &Report::health_after),
    defaulted_field("messages", &Report::messages));

}  // namespace

LUMARQ_JSON_RECORD_DEFINE(WikiWorkflowOperation, wiki_workflow_operation, kOperationTable)
LUMARQ_JSON_RECORD_DEFINE(WikiWorkflowPlan, wiki_workflow_plan, kPlanTable)
LUMARQ_JSON_RECORD_DEFINE(WikiWorkflowReport, wiki_workflow_report, kReportTable)

}  // namespace core::records
