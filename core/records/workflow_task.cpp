/*
 * Converts workflow tasks and their log events between C++ structs, JSON value trees and SQLite
 * rows. The JSON side is driven by two constexpr field tables, so writers, readers and key lookups
 * share one list of names and one order. The row side does not use those tables: a RowReader
 * collects the scalar columns, and the JSON-valued columns are parsed afterwards. The two sides
 * differ in strictness: the JSON readers reject an unknown kind or status, while the row readers
 * replace it and fail only when a column itself cannot be read.
 */
#include "core/records/workflow_task.h"

#include "core/base/utf8.h"
#include "core/records/row_reader.h"
#include "core/records/table_codec.h"

namespace core::records {
namespace {

using T = WikiWorkflowTask;
// The order of the entries is part of the format: it sets the order of written keys, the positions
// in the array form and the indexes the field visitor returns, so plan is element 8 and updated_at
// element 12. A missing optional key reads as absent; a missing required key is an error.
constexpr auto kTaskTable = record_table<T>(
    "WikiWorkflowTask", required_field("id", &T::id), required_field("kind", &T::kind),
    required_field("status", &T::status), required_field("title", &T::title),
    optional_field("source_path", &T::source_path), optional_field("source_page", &T::source_page),
    optional_field("instructions", &T::instructions), required_field("auto_apply", &T::auto_apply),
    required_field("plan", &T::plan), required_field("report", &T::report), optional_field("error", &T::error),
    required_field("created_at", &T::created_at), required_field("updated_at", &T::updated_at));

using E = WikiWorkflowEvent;
// The same rules hold here with six entries: in the array form details is element 4 and must be
// present as null even when the event has none.
constexpr auto kEventTable =
    record_table<E>("WikiWorkflowEvent", required_field("id", &E::id), required_field("task_id", &E::task_id),
                    required_field("status", &E::status), required_field("message", &E::message),
                    optional_field("details", &E::details), required_field("created_at", &E::created_at));
using EventCodec = TableCodec<kEventTable>;

// Stored status texts name one of the ten statuses; anything else is failed.
WikiWorkflowStatus status_from_column(std::string_view text) {
  // The match is exact, so "Completed" with a capital gives Failed just as "done" does.
  return enum_from_text<WikiWorkflowStatus>(text).value_or(WikiWorkflowStatus::Failed);
}

// A stored plan or report: its value, or the empty one with what is wrong
// with the stored text.
template <typename V>
struct StoredJson {
  V value{};
  std::optional<std::string> problem;
};

// Reads the JSON text of `column`. Fails only as RowReader does when the
// column is missing, NULL or not text; text that is not UTF-8 or does not
// read as one V is a problem of the content, not a failure.
template <typename V>
base::WikiResult<StoredJson<V>> stored_json(const sqlite::Statement& row, std::string_view column) {
  const std::optional<int> col = row.column_index(column);
  // Text columns bypass text_view because its UTF-8 check would turn bad content into a failure of
  // the whole row. It is called here for its error alone.
  if (!col || row.column_type(*col) != SQLITE_TEXT) {
    auto refused = row.text_view(column);  // the reader's own error for this column
    if (!refused) return base::fail(std::move(refused.error()));
  }
  const std::string_view text = row.column_text_view(*col);
  StoredJson<V> stored;
  // Checked before parsing, so bad bytes give this one fixed message whatever JSON surrounds them.
  if (!base::is_valid_utf8(text)) {
    stored.problem = "not valid UTF-8";
    return stored;
  }
  auto value = json::read_json_text<V>(text);
  if (value) {
    stored.value = std::move(*value);
  } else {
    // The value stays the default V{}, so a caller must look at the problem to tell a replaced
    // value from a stored empty one.
    stored.problem = value.error().to_string();
  }
  return stored;
}

}  // namespace

void serialize_wiki_workflow_task(records::json::JsonWriter& w, const WikiWorkflowTask& task) {
  write_record(w, task, kTaskTable);
}

json::JsonValue wiki_workflow_task_to_json_value(const WikiWorkflowTask& task) {
  return record_to_json_value(task, kTaskTable);
}

json::JsonValue wiki_workflow_event_to_json_value(const WikiWorkflowEvent& event) {
  return EventCodec::to_value(event);
}

json::JsonResult<WikiWorkflowTask> deserialize_wiki_workflow_task(const json::JsonValue& v) {
  return record_from_json_value(v, kTaskTable);
}

json::JsonResult<WikiWorkflowTask> wiki_workflow_task_from_json_object(const json::JsonValue& v) {
  return record_from_json_value(v, kTaskTable, RecordForms::Object);
}

json::JsonResult<WikiWorkflowTask> wiki_workflow_task_from_json_array(const json::JsonValue& v) {
  return record_from_json_value(v, kTaskTable, RecordForms::Array);
}

json::JsonResult<WikiWorkflowEvent> deserialize_wiki_workflow_event(const json::JsonValue& v) {
  return EventCodec::from_value(v);
}

json::JsonResult<WikiWorkflowEvent> wiki_workflow_event_from_json_object(const json::JsonValue& v) {
  return record_from_json_value(v, kEventTable, RecordForms::Object);
}

json::JsonResult<WikiWorkflowEvent> wiki_workflow_event_from_json_array(const json::JsonValue& v) {
  return record_from_json_value(v, kEventTable, RecordForms::Array);
}

json::JsonResult<std::vector<WikiWorkflowEvent>> wiki_workflow_event_list_from_json_array(const json::JsonValue& v) {
  return json::ListCodec<EventCodec>::from_value(v);
}

size_t wiki_workflow_task_field_visitor(std::string_view key) { return record_field_index(kTaskTable, key); }

size_t wiki_workflow_event_field_visitor(std::string_view key) { return record_field_index(kEventTable, key); }

// Both problem texts are dropped here, so the result cannot show whether an empty plan or report
// was stored or substituted.
base::WikiResult<WikiWorkflowTask> task_from_row(const sqlite::Statement& row) {
  return stored_task_from_row(row).map([](StoredTask&& stored) { return std::move(stored.task); });
}

base::WikiResult<StoredTask> stored_task_from_row(const sqlite::Statement& row) {
  StoredTask stored;
  WikiWorkflowTask& task = stored.task;
  std::string kind;
  std::string status;
  RowReader reader(row);
  // The chain needs no check after each call: the reader holds the error, which is tested once
  // before the values are used. Kind and status go into local strings because they still need
  // their fallbacks.
  reader.text("id", task.id)
      .text("kind", kind)
      .text("status", status)
      .text("title", task.title)
      .optional_text("source_path", task.source_path)
      .optional_text("source_page", task.source_page)
      .optional_text("instructions", task.instructions)
      .boolean("auto_apply", task.auto_apply)
      .optional_text("error", task.error)
      .integer("created_at", task.created_at)
      .integer("updated_at", task.updated_at);
  if (reader.error()) return base::fail(*reader.error());
  task.kind = kind == "ingest" ? WikiWorkflowKind::Ingest : WikiWorkflowKind::Maintenance;
  task.status = status_from_column(status);
  // Parsed after the scalar columns, so an unreadable title is reported ahead of a NULL plan_json.
  // A refused plan_json in turn returns before report_json is looked at.
  auto plan = stored_json<WikiWorkflowPlan>(row, "plan_json");
  if (!plan) return base::fail(std::move(plan.error()));
  stored.plan_problem = std::move(plan->problem);
  task.plan = std::move(plan->value);
  auto report = stored_json<WikiWorkflowReport>(row, "report_json");
  if (!report) return base::fail(std::move(report.error()));
  stored.report_problem = std::move(report->problem);
  task.report = std::move(report->value);
  return stored;
}

base::WikiResult<WikiWorkflowEvent> event_from_row(const sqlite::Statement& row) {
  WikiWorkflowEvent event;
  std::string status;
  std::optional<std::string> details_json;
  RowReader reader(row);
  reader.integer("id", event.id)
      .text("task_id", event.task_id)
      .text("status", status)
      .text("message", event.message)
      .optional_text("details_json", details_json)
      .integer("created_at", event.created_at);
  if (reader.error()) return base::fail(*reader.error());
  event.status = status_from_column(status);
  if (details_json) {
    // A parse error and the JSON null both leave details empty. Storing the null would break the
    // rule that details never holds it, and such an event would not equal itself after a JSON
    // round trip.
    if (auto details = json::parse_json(*details_json); details && !details->is_null())
      event.details = std::move(*details);
  }
  return event;
}

}  // namespace core::records
