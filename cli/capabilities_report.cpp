/*
 * Maps the members of CommandInfo and CapabilitiesReport to JSON keys in constexpr tables, then
 * lets the macros at the end define the writers declared in the header. The report's commands are
 * written as nested CommandInfo objects, and keys come out in table order.
 */
#include "cli/capabilities_report.h"

namespace cli {
namespace {

using core::records::record_table;
using core::records::required_field;

// A member added to the struct reaches the JSON only once it is listed here.
constexpr auto kCommandInfoTable = record_table<CommandInfo>(
    "CommandInfo", required_field("name", &CommandInfo::name), required_field("description", &CommandInfo::description),
    required_field("mutates_wiki", &CommandInfo::mutates_wiki));

using C = CapabilitiesReport;
constexpr auto kCapabilitiesReportTable =
    record_table<C>("CapabilitiesReport", required_field("name", &C::name), required_field("version", &C::version),
                    required_field("wiki_root", &C::wiki_root), required_field("commands", &C::commands),
                    required_field("json_errors", &C::json_errors), required_field("stdin_inputs", &C::stdin_inputs),
                    required_field("llm_env", &C::llm_env));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(CommandInfo, command_info, kCommandInfoTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(CapabilitiesReport, capabilities_report, kCapabilitiesReportTable)

}  // namespace cli
