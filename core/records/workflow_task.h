#pragma once
// WikiWorkflowTask (one persistent ingest or maintenance workflow, one row of
// `wiki_workflow_tasks`) and WikiWorkflowEvent (one entry of its log, one row
// of `wiki_workflow_events`). Field names are the JSON keys and the column
// names, the JSON-valued fields being stored in `plan_json`, `report_json` and
// `details_json`: do not rename.
//
// JSON: a task is written directly (pretty in the command line) or as a value
// tree; an event only as a value tree. Both are read back only from value
// trees (the status view of the command line), never from text: they are
// stored as rows, not as JSON.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/records/enums.h"
#include "core/records/json/json_value.h"
#include "core/records/json/json_writer.h"
#include "core/records/record_json.h"
#include "core/records/workflow_plan.h"
#include "core/sqlite/sqlite_db.h"

namespace core::records {

struct WikiWorkflowTask {
  std::string id;  // "wiki-ingest-" or "wiki-maintenance-" and a version-4 UUID
  WikiWorkflowKind kind = WikiWorkflowKind::Ingest;
  WikiWorkflowStatus status = WikiWorkflowStatus::Importing;
  std::string title;
  std::optional<std::string> source_path;  // ingest: the imported file
  std::optional<std::string> source_page;  // ingest: the page the import produced
  std::optional<std::string> instructions;
  bool auto_apply = false;
  WikiWorkflowPlan plan;
  WikiWorkflowReport report;         // of the latest application
  std::optional<std::string> error;  // the latest error
  int64_t created_at = 0;            // Unix seconds
  int64_t updated_at = 0;            // Unix seconds

  bool operator==(const WikiWorkflowTask&) const = default;
};

struct WikiWorkflowEvent {
  int64_t id = 0;  // assigned by the index; grows in storing order
  std::string task_id;
  WikiWorkflowStatus status = WikiWorkflowStatus::Importing;
  std::string message;
  std::optional<records::json::JsonValue> details;  // never the value null: null reads as absent
  int64_t created_at = 0;                           // Unix seconds

  bool operator==(const WikiWorkflowEvent&) const = default;
};

// The task's object, the thirteen keys in declaration order.
void serialize_wiki_workflow_task(records::json::JsonWriter& w, const WikiWorkflowTask& task);
// Value trees (keys sorted at every level; plan and report included).
json::JsonValue wiki_workflow_task_to_json_value(const WikiWorkflowTask& task);
json::JsonValue wiki_workflow_event_to_json_value(const WikiWorkflowEvent& event);

// Readers from a value tree: deserialize_* takes the object or the array form
// (13 elements for a task, 6 for an event, absent optional fields as null);
// *_from_json_object and *_from_json_array take only their form. Messages as
// for every record, e.g. "missing field `plan`".
[[nodiscard]] json::JsonResult<WikiWorkflowTask> deserialize_wiki_workflow_task(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<WikiWorkflowTask> wiki_workflow_task_from_json_object(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<WikiWorkflowTask> wiki_workflow_task_from_json_array(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<WikiWorkflowEvent> deserialize_wiki_workflow_event(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<WikiWorkflowEvent> wiki_workflow_event_from_json_object(const json::JsonValue& v);
[[nodiscard]] json::JsonResult<WikiWorkflowEvent> wiki_workflow_event_from_json_array(const json::JsonValue& v);
// The events in array order; the first failing element's error ends the read.
[[nodiscard]] json::JsonResult<std::vector<WikiWorkflowEvent>> wiki_workflow_event_list_from_json_array(
    const json::JsonValue& v);

// The field's index in declaration order, or kIgnoreField.
size_t wiki_workflow_task_field_visitor(std::string_view key);
size_t wiki_workflow_event_field_visitor(std::string_view key);

// Reads a row of "SELECT * FROM wiki_workflow_tasks ...", columns by name.
// Fails with the row's Sql error for the first column that cannot be read
// (NULL in a required column, another storage class, text that is not
// UTF-8 outside plan_json and report_json). Never fails on content: a kind other than "ingest" reads as maintenance, an
// unknown status as failed, and a plan_json or report_json that does not read as one plan or report (alone in its text)
// as the empty plan or report.
[[nodiscard]] base::WikiResult<WikiWorkflowTask> task_from_row(const sqlite::Statement& row);

// A task row as task_from_row reads it, with what is wrong with a stored
// plan or report text that did not read and was replaced by the empty plan or
// report: "not valid UTF-8", or the JSON reader's error. Listings show such a
// task; operations that save the task back must not, or the empty default
// would overwrite what is stored.
struct StoredTask {
  WikiWorkflowTask task;
  std::optional<std::string> plan_problem;    // none: the plan read
  std::optional<std::string> report_problem;  // none: the report read
};
[[nodiscard]] base::WikiResult<StoredTask> stored_task_from_row(const sqlite::Statement& row);

// Reads the columns id, task_id, status, message, details_json and created_at
// of a `wiki_workflow_events` row, by name; Sql error as above. An unknown
// status reads as failed; details_json that is NULL, not JSON, or the JSON
// null gives no details.
[[nodiscard]] base::WikiResult<WikiWorkflowEvent> event_from_row(const sqlite::Statement& row);

}  // namespace core::records
