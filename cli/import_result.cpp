/*
 * Ties the members of ImportResult to their JSON keys in one table, from which the macro defines
 * the record's writers.
 */
#include "cli/import_result.h"

namespace cli {
namespace {

using core::records::optional_field;
using core::records::record_table;
using core::records::required_field;

// Entry order is the key order of the streamed JSON; an empty optional member is written as null.
constexpr auto kImportResultTable = record_table<ImportResult>(
    "ImportResult", required_field("raw_path", &ImportResult::raw_path),
    optional_field("extracted_path", &ImportResult::extracted_path), optional_field("page_id", &ImportResult::page_id),
    required_field("duplicate", &ImportResult::duplicate), required_field("blocks", &ImportResult::blocks),
    required_field("title_guess", &ImportResult::title_guess));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(ImportResult, import_result, kImportResultTable)

}  // namespace cli
