/*
 * Defines how the findings of doctor are written as JSON. Each table pairs key names with members,
 * and the macro lines at the end turn the tables into the functions declared in the header. Keys
 * are written in table order, so moving an entry changes the output, and a member left out of its
 * table does not appear in it.
 */
#include "cli/doctor_report.h"

namespace cli {
namespace {

using core::records::optional_field;
using core::records::record_table;
using core::records::required_field;

constexpr auto kDirectoryStatusTable = record_table<DirectoryStatus>(
    "DirectoryStatus", required_field("name", &DirectoryStatus::name), required_field("path", &DirectoryStatus::path),
    required_field("exists", &DirectoryStatus::exists));

// An absent optional field is written as null and not left out, so "stats" and "error" are both
// present in every index status.
constexpr auto kIndexStatusTable = record_table<IndexStatus>(
    "IndexStatus", required_field("open", &IndexStatus::open), required_field("synced", &IndexStatus::synced),
    optional_field("stats", &IndexStatus::stats), optional_field("error", &IndexStatus::error));

using L = LlmStatus;
constexpr auto kLlmStatusTable = record_table<L>(
    "LlmStatus", required_field("enabled", &L::enabled), required_field("base_url_configured", &L::base_url_configured),
    required_field("api_key_configured", &L::api_key_configured),
    required_field("model_configured", &L::model_configured), optional_field("model", &L::model),
    required_field("using_fallback", &L::using_fallback));

using D = DoctorReport;
// The nested folders, index and LLM parts are written through their own tables, inside this
// record.
constexpr auto kDoctorReportTable =
    record_table<D>("DoctorReport", required_field("ok", &D::ok), required_field("wiki_root", &D::wiki_root),
                    required_field("directories", &D::directories), required_field("index", &D::index),
                    required_field("llm", &D::llm), required_field("recommendations", &D::recommendations));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(DirectoryStatus, directory_status, kDirectoryStatusTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(IndexStatus, index_status, kIndexStatusTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(LlmStatus, llm_status, kLlmStatusTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(DoctorReport, doctor_report, kDoctorReportTable)

}  // namespace cli
