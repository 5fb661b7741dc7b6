/*
 * Stores workflow tasks, their events and the progress of single operations in SQLite. Reading a
 * task takes the plan and report as last saved and then folds in the outcome rows written since,
 * so callers see settled operations without a save of the whole plan for each. Saving the task
 * whole writes that merged state back and drops the outcome rows together with it. An operation's
 * step row moves from pending record to outcome by upserts on the same task and position. The
 * functions taking a connection leave the transaction to their caller, which matters where one
 * function runs two statements.
 */
#include "core/index/workflow/task_store.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

#include <fmt/format.h>

#include "core/records/json/json_codec.h"
#include "core/records/json/json_reader.h"
#include "core/records/json/json_writer.h"
#include "core/sqlite/query_rows.h"
#include "core/wiki_root.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowEvent;
using records::WikiWorkflowTask;

constexpr std::string_view kSelectTaskSql = "SELECT * FROM wiki_workflow_tasks WHERE id = ?";
constexpr std::string_view kTaskExistsSql = "SELECT 1 FROM wiki_workflow_tasks WHERE id = ?";
constexpr std::string_view kListTasksSql =
    "SELECT * FROM wiki_workflow_tasks ORDER BY updated_at DESC, created_at DESC LIMIT ?";
// Ordered by id because the event times come from a clock in whole seconds: two events of the same
// second would tie on created_at.
constexpr std::string_view kListEventsSql =
    "SELECT id, task_id, status, message, details_json, created_at FROM wiki_workflow_events "
    "WHERE task_id = ? ORDER BY id ASC";
// The thirteen placeholders are bound by position in save_task, so a column added here needs its
// value at the same place there, and its own line in the UPDATE part, or a second save would leave
// the old value standing.
constexpr std::string_view kSaveTaskSql =
    "INSERT INTO wiki_workflow_tasks (id, kind, status, title, source_path, source_page, instructions, "
    "auto_apply, plan_json, report_json, error, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, status = excluded.status, title = excluded.title, "
    "source_path = excluded.source_path, source_page = excluded.source_page, "
    "instructions = excluded.instructions, auto_apply = excluded.auto_apply, plan_json = excluded.plan_json, "
    "report_json = excluded.report_json, error = excluded.error, created_at = excluded.created_at, "
    "updated_at = excluded.updated_at";
// The id is the last placeholder, after the new values, and is bound last. The report and error
// columns are not named and so keep what they hold.
constexpr std::string_view kSaveTaskPlanSql =
    "UPDATE wiki_workflow_tasks SET plan_json = ?, status = ?, auto_apply = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kSaveTaskStatusSql =
    "UPDATE wiki_workflow_tasks SET status = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kInsertEventSql =
    "INSERT INTO wiki_workflow_events (task_id, status, message, details_json, created_at) VALUES (?, ?, ?, ?, ?)";

// Step rows (0005_workflow_steps.sql). Do not rename: the outcome members
// "status", "result" and "error" are stored.
constexpr std::string_view kDropSettledStepsSql =
    "DELETE FROM wiki_workflow_steps WHERE task_id = ? AND pending_json IS NULL";
// Takes the pending records too, unlike the statement before it: once the plan is replaced, a
// record kept by position would speak of an operation that is gone.
constexpr std::string_view kDropStepsSql = "DELETE FROM wiki_workflow_steps WHERE task_id = ?";
// Both step upserts fill one JSON column and set the other to NULL, so a row is either pending or
// settled, which is how the two list queries tell them apart. Starting an operation again
// therefore erases its earlier outcome. ON CONFLICT needs a unique key on (task_id, position).
constexpr std::string_view kSaveStepPendingSql =
    "INSERT INTO wiki_workflow_steps (task_id, position, operation_id, pending_json, outcome_json) "
    "VALUES (?, ?, ?, ?, NULL) ON CONFLICT(task_id, position) DO UPDATE SET operation_id = excluded.operation_id, "
    "pending_json = excluded.pending_json, outcome_json = NULL";
constexpr std::string_view kSaveStepOutcomeSql =
    "INSERT INTO wiki_workflow_steps (task_id, position, operation_id, pending_json, outcome_json) "
    "VALUES (?, ?, ?, NULL, ?) ON CONFLICT(task_id, position) DO UPDATE SET operation_id = excluded.operation_id, "
    "pending_json = NULL, outcome_json = excluded.outcome_json";
// The order by position makes the failure messages folded into the report follow the order of the
// plan.
constexpr std::string_view kListStepOutcomesSql =
    "SELECT position, operation_id, outcome_json FROM wiki_workflow_steps "
    "WHERE task_id = ? AND outcome_json IS NOT NULL ORDER BY position";
constexpr std::string_view kListStepPendingsSql =
    "SELECT position, operation_id, pending_json FROM wiki_workflow_steps "
    "WHERE task_id = ? AND pending_json IS NOT NULL ORDER BY position";

constexpr uint32_t kMaxListedTasks = 200;

base::WikiError task_not_found(std::string_view task_id) {
  // The reason lets a caller tell a missing task from a database failure without matching the
  // text.
  return base::WikiError::other(fmt::format("wiki workflow task not found: {}", task_id),
                                base::WikiError::Reason::TaskNotFound);
}

// Runs `sql` (one parameter: the task id) on `conn` and hands the statement,
// stepped onto its first row, to `read`. No row is "not found"; every other
// failure is returned as it is.
template <typename Read>
auto with_task_row(sqlite::Connection& conn, std::string_view sql, std::string_view task_id, Read&& read)
    -> decltype(read(std::declval<const sqlite::Statement&>())) {
  auto stmt = sqlite::prepare_bound(conn, sql, task_id);
  if (!stmt) return base::fail(std::move(stmt.error()));
  auto has_row = stmt->step();
  // A failed step must not pass for a missing row: a busy database would otherwise be reported as
  // a task that does not exist.
  if (!has_row) return base::fail(std::move(has_row.error()));
  if (!*has_row) return base::fail(task_not_found(task_id));
  // The statement ends with this function, so what `read` returns must own its data and not point
  // into the row.
  return read(*stmt);
}

// Runs `body` on a checked-out connection.
template <typename Body>
auto with_connection(const WikiIndex& wiki, Body&& body) -> decltype(body(std::declval<sqlite::Connection&>())) {
  // The checkout lasts until `body` has returned. Inside it, use the connection handed over: a
  // call to a function taking the wiki would ask the pool for a second connection while this one
  // is still held.
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  return body(conn->get());
}

// A step row: position, operation id and one JSON column, read.
struct StepRow {
  // Zero-based index into the operations of the plan.
  size_t position = 0;
  // Compared with the id at that position when an outcome is folded, so that a row from another
  // plan is not applied.
  std::string operation_id;
  records::json::JsonValue value;
};

base::WikiResult<StepRow> step_from_row(const sqlite::Statement& row, std::string_view json_column) {
  auto position = row.integer("position");
  if (!position) return base::fail(std::move(position.error()));
  auto operation_id = row.text("operation_id");
  if (!operation_id) return base::fail(std::move(operation_id.error()));
  auto text = row.text_view(json_column);
  if (!text) return base::fail(std::move(text.error()));
  auto value = records::json::parse_json(*text);
  // A negative position is refused before the cast below, where -1 would turn into the largest
  // size_t.
  if (!value || *position < 0) return base::fail(base::WikiError::sql("unreadable workflow step"));
  return StepRow{static_cast<size_t>(*position), std::move(*operation_id), std::move(*value)};
}

// `sql` takes the task id as its one parameter and must select position, operation_id and the
// column named by `json_column`. A row that step_from_row refuses is left out and the others are
// still returned.
base::WikiResult<std::vector<StepRow>> read_steps(sqlite::Connection& conn, std::string_view sql,
                                                  std::string_view task_id, std::string_view json_column) {
  auto stmt = sqlite::prepare_bound(conn, sql, task_id);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return sqlite::read_rows_lenient<StepRow>(
      *stmt, [&](const sqlite::Statement& row) { return step_from_row(row, json_column); });
}

// The outcome of an operation as stored: {"status", "result", "error"}, the
// last two left out when absent.
records::json::JsonValue outcome_value(const records::WikiWorkflowOperation& op) {
  // fold_outcome reads these members back, so the two must change together. A result that is JSON
  // null is written here but comes back as no result.
  records::json::JsonValue outcome = records::json::JsonValue::object();
  outcome.set("status", std::string(records::to_text(op.status)));
  if (op.result) outcome.set("result", *op.result);
  if (op.error) outcome.set("error", *op.error);
  return outcome;
}

// Puts a stored outcome into the operation it belongs to and the report.
void fold_outcome(WikiWorkflowTask& task, const StepRow& step) {
  // The checks up to the first assignment leave the task untouched when the row does not fit, so
  // an outcome is folded completely or not at all.
  if (step.position >= task.plan.operations.size()) return;
  records::WikiWorkflowOperation& op = task.plan.operations[step.position];
  // An operation that is no longer pending already has its outcome in the saved plan and report.
  // Folding the row again would count it twice.
  if (op.id != step.operation_id || op.status != records::WikiWorkflowStepStatus::Pending) return;
  const records::json::JsonValue* status_text = step.value.find("status");
  if (status_text == nullptr || !status_text->is_string()) return;
  const auto status = records::enum_from_text<records::WikiWorkflowStepStatus>(status_text->as_string());
  // An unknown status, or one that says pending, settles nothing: the operation stays pending.
  if (!status || *status == records::WikiWorkflowStepStatus::Pending) return;
  const records::json::JsonValue* result = step.value.find("result");
  const records::json::JsonValue* error = step.value.find("error");
  op.status = *status;
  if (result != nullptr && !result->is_null()) op.result = *result;
  if (error != nullptr && error->is_string()) op.error = error->as_string();
  // The counts build on the saved report: with 2 applied and 0 failed stored, one applied and one
  // failed row give 3 and 1. A skipped operation changes neither count.
  if (op.status == records::WikiWorkflowStepStatus::Applied) ++task.report.applied;
  if (op.status == records::WikiWorkflowStepStatus::Failed) {
    ++task.report.failed;
    // A failure stored without an error text still gets its message, with nothing after the colon.
    task.report.messages.push_back(fmt::format("{}: {}", op.title, op.error.value_or("")));
  }
}

// The task with the outcomes stored since it was saved whole.
base::WikiResult<void> fold_outcomes(sqlite::Connection& conn, WikiWorkflowTask& task) {
  // Without operations there is nothing to fold into, so the query is spared. This also covers a
  // stored plan that did not read and came back empty.
  if (task.plan.operations.empty()) return {};
  auto steps = read_steps(conn, kListStepOutcomesSql, task.id, "outcome_json");
  if (!steps) return base::fail(std::move(steps.error()));
  for (const StepRow& step : *steps) fold_outcome(task, step);
  return {};
}

base::WikiResult<records::StoredTask> read_stored_task(sqlite::Connection& conn, std::string_view task_id) {
  auto stored = with_task_row(conn, kSelectTaskSql, task_id, records::stored_task_from_row);
  if (!stored) return stored;
  // A failed outcome query fails the whole read. Returning the plan without its outcomes would
  // show settled operations as pending, and a run could carry them out again.
  if (auto folded = fold_outcomes(conn, stored->task); !folded) return base::fail(std::move(folded.error()));
  return stored;
}

// For statements that return no rows; the arguments are bound in the order of the placeholders. A
// statement that matches no row still succeeds, as when there are no step rows to delete.
template <typename... Args>
base::WikiResult<void> run_statement(sqlite::Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = sqlite::prepare_bound(conn, sql, args...);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return stmt->run();
}

base::WikiResult<records::StoredTask> read_stored_task(const WikiIndex& wiki, std::string_view task_id) {
  return with_connection(wiki, [&](sqlite::Connection& conn) { return read_stored_task(conn, task_id); });
}

std::string compact_json(const records::json::JsonValue& value) {
  return records::json::to_json_text(value, records::json::JsonStyle::Compact);
}

}  // namespace

// Lets go of the plan_problem and report_problem noted while reading, so the caller cannot tell an
// unreadable plan from an empty one. Code that saves the task back goes through
// get_task_for_change.
base::WikiResult<WikiWorkflowTask> get_task(const WikiIndex& wiki, std::string_view task_id) {
  return read_stored_task(wiki, task_id).map([](records::StoredTask&& stored) { return std::move(stored.task); });
}

base::WikiResult<WikiWorkflowTask> get_task(sqlite::Connection& conn, std::string_view task_id) {
  return read_stored_task(conn, task_id).map([](records::StoredTask&& stored) { return std::move(stored.task); });
}

base::WikiResult<void> require_task(const WikiIndex& wiki, std::string_view task_id) {
  return with_connection(wiki, [&](sqlite::Connection& conn) {
    return with_task_row(conn, kTaskExistsSql, task_id,
                         [](const sqlite::Statement&) -> base::WikiResult<void> { return {}; });
  });
}

base::WikiResult<void> in_one_step(const WikiIndex& wiki, const StoreStep& step) {
  return with_connection(wiki, [&](sqlite::Connection& conn) -> base::WikiResult<void> {
    // The transaction lives inside the checkout, so a rollback is over before the connection goes
    // back to the pool. A step must write through the connection it is given: a write on another
    // one would be outside this transaction and held up by its write lock.
    auto txn = sqlite::Transaction::begin(conn);
    if (!txn) return base::fail(std::move(txn.error()));
    if (auto done = step(conn); !done) return done;  // the transaction rolls back
    // Nothing is stored until the commit succeeds, so its failure is the failure of the step, even
    // though each statement went through.
    return txn->commit();
  });
}

// The task lock must be held from before this read until the save. An outcome stored by someone
// else in between would be missing from the task in memory, and save_task would then delete its
// row.
base::WikiResult<WikiWorkflowTask> get_task_for_change(const WikiIndex& wiki, std::string_view task_id) {
  auto stored = read_stored_task(wiki, task_id);
  if (!stored) return base::fail(std::move(stored.error()));
  if (stored->plan_problem || stored->report_problem) {
    // When neither the plan nor the report reads, the message names the plan.
    const bool plan = stored->plan_problem.has_value();
    return base::fail(
        base::WikiError::other(fmt::format("stored {} of workflow task {} cannot be read: {}", plan ? "plan" : "report",
                                           task_id, plan ? *stored->plan_problem : *stored->report_problem)));
  }
  return std::move(stored->task);
}

base::WikiResult<std::vector<WikiWorkflowTask>> list_tasks(const WikiIndex& wiki, uint32_t limit) {
  // A limit of 0 gives 1 task and a limit of 1000 gives 200. The upper bound also limits the
  // outcome queries below, as each listed task with operations costs one more.
  const int64_t clamped = std::clamp<uint32_t>(limit, 1, kMaxListedTasks);
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(conn->get(), kListTasksSql, clamped);
  if (!stmt) return base::fail(std::move(stmt.error()));
  auto tasks = sqlite::read_rows_lenient<WikiWorkflowTask>(*stmt, records::task_from_row);
  if (!tasks) return tasks;
  // The task rows are all read by now, so the outcome queries can run on the same connection. One
  // that fails makes the whole list fail, unlike a task row that does not read.
  for (WikiWorkflowTask& task : *tasks) {
    if (auto folded = fold_outcomes(conn->get(), task); !folded) return base::fail(std::move(folded.error()));
  }
  return tasks;
}

base::WikiResult<std::vector<WikiWorkflowEvent>> list_task_events(const WikiIndex& wiki, std::string_view task_id) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(conn->get(), kListEventsSql, task_id);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return sqlite::read_rows_lenient<WikiWorkflowEvent>(*stmt, records::event_from_row);
}

// Runs two statements, so it belongs inside a transaction of the caller.
base::WikiResult<void> save_task(sqlite::Connection& conn, const WikiWorkflowTask& task) {
  const std::string plan_json = records::json::to_json_string(task.plan, records::json::JsonStyle::Compact);
  const std::string report_json = records::json::to_json_string(task.report, records::json::JsonStyle::Compact);
  auto stmt =
      sqlite::prepare_bound(conn, kSaveTaskSql, task.id, records::to_text(task.kind), records::to_text(task.status),
                            task.title, task.source_path, task.source_page, task.instructions, task.auto_apply,
                            plan_json, report_json, task.error, task.created_at, task.updated_at);
  if (!stmt) return base::fail(std::move(stmt.error()));
  if (auto saved = stmt->run(); !saved) return saved;
  // Comes after the save because the rows may go only once the saved plan holds their outcomes.
  // Pending records stay, since the task does not carry them and a later run still needs them. The
  // task must have been read through this store, with its outcomes folded in, or they are lost
  // here.
  return run_statement(conn, kDropSettledStepsSql, task.id);
}

base::WikiResult<void> save_task(const WikiIndex& wiki, const WikiWorkflowTask& task) {
  return in_one_step(wiki, [&](sqlite::Connection& conn) { return save_task(conn, task); });
}

base::WikiResult<void> save_task_plan(sqlite::Connection& conn, std::string_view task_id,
                                      const records::WikiWorkflowPlan& plan, records::WikiWorkflowStatus status,
                                      bool auto_apply, int64_t updated_at) {
  const std::string plan_json = records::json::to_json_string(plan, records::json::JsonStyle::Compact);
  auto stmt = sqlite::prepare_bound(conn, kSaveTaskPlanSql, plan_json, records::to_text(status), auto_apply, updated_at,
                                    task_id);
  if (!stmt) return base::fail(std::move(stmt.error()));
  if (auto saved = stmt->run(); !saved) return saved;
  // Also runs for an id without a task row, where it finds nothing to delete.
  return run_statement(conn, kDropStepsSql, task_id);
}

base::WikiResult<void> save_task_plan(const WikiIndex& wiki, std::string_view task_id,
                                      const records::WikiWorkflowPlan& plan, records::WikiWorkflowStatus status,
                                      bool auto_apply) {
  return in_one_step(wiki, [&](sqlite::Connection& conn) {
    // The clock is read after the write transaction has begun, so time spent waiting for the write
    // lock does not make updated_at older than the save.
    return save_task_plan(conn, task_id, plan, status, auto_apply, wiki.clock().now_unix_seconds());
  });
}

// Leaves the step rows alone, so outcomes already stored still show up in the next read of the
// task.
base::WikiResult<void> save_task_status(sqlite::Connection& conn, std::string_view task_id,
                                        records::WikiWorkflowStatus status, int64_t updated_at) {
  auto stmt = sqlite::prepare_bound(conn, kSaveTaskStatusSql, records::to_text(status), updated_at, task_id);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return stmt->run();
}

base::WikiResult<void> save_task_status(const WikiIndex& wiki, std::string_view task_id,
                                        records::WikiWorkflowStatus status, int64_t updated_at) {
  // A single UPDATE is atomic by itself and needs no transaction around it.
  return with_connection(wiki,
                         [&](sqlite::Connection& conn) { return save_task_status(conn, task_id, status, updated_at); });
}

base::WikiResult<void> add_task_event(sqlite::Connection& conn, std::string_view task_id,
                                      records::WikiWorkflowStatus status, std::string_view message,
                                      std::optional<records::json::JsonValue> details, int64_t created_at) {
  // Stays empty when there are no details, which stores NULL. Details that are JSON null are
  // stored as the text "null" instead.
  std::optional<std::string> details_json;
  if (details) details_json = compact_json(*details);
  auto stmt = sqlite::prepare_bound(conn, kInsertEventSql, task_id, records::to_text(status), message, details_json,
                                    created_at);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return stmt->run();
}

base::WikiResult<void> add_task_event(const WikiIndex& wiki, std::string_view task_id,
                                      records::WikiWorkflowStatus status, std::string_view message,
                                      std::optional<records::json::JsonValue> details) {
  return with_connection(wiki, [&](sqlite::Connection& conn) {
    // Moving the details out of the captured parameter is fine because with_connection runs the
    // body at most once.
    return add_task_event(conn, task_id, status, message, std::move(details), wiki.clock().now_unix_seconds());
  });
}

base::WikiResult<void> save_step_pending(const WikiIndex& wiki, std::string_view task_id, size_t position,
                                         std::string_view operation_id, const records::json::JsonValue& pending) {
  // Built before the checkout, so that no pooled connection is held while the JSON is written.
  const std::string pending_json = compact_json(pending);
  // The upsert commits on its own before this returns, so the record outlives a process that dies
  // while writing the page.
  return with_connection(wiki, [&](sqlite::Connection& conn) {
    return run_statement(conn, kSaveStepPendingSql, task_id, static_cast<int64_t>(position), operation_id,
                         pending_json);
  });
}

// Takes only a connection, so a caller can store the outcome in one step with other rows, such as
// an event.
base::WikiResult<void> save_step_outcome(sqlite::Connection& conn, std::string_view task_id, size_t position,
                                         const records::WikiWorkflowOperation& op) {
  return run_statement(conn, kSaveStepOutcomeSql, task_id, static_cast<int64_t>(position), op.id,
                       compact_json(outcome_value(op)));
}

base::WikiResult<std::vector<StepPending>> list_step_pendings(const WikiIndex& wiki, std::string_view task_id) {
  return with_connection(wiki, [&](sqlite::Connection& conn) -> base::WikiResult<std::vector<StepPending>> {
    auto steps = read_steps(conn, kListStepPendingsSql, task_id, "pending_json");
    if (!steps) return base::fail(std::move(steps.error()));
    std::vector<StepPending> pendings;
    for (StepRow& step : *steps) {
      // The record is not checked against the current plan here, so the operation id goes along
      // for the caller to compare.
      pendings.push_back(StepPending{step.position, std::move(step.operation_id), std::move(step.value)});
    }
    return pendings;
  });
}

records::WikiWorkflowOperation manual_operation(std::string id, std::string title, std::string description) {
  records::WikiWorkflowOperation op;
  op.id = std::move(id);
  op.action = "manual";
  op.title = std::move(title);
  op.description = std::move(description);
  op.payload = records::json::JsonValue::object();
  op.requires_confirmation = false;
  // Since fold_outcome touches only pending operations, a step row can never change this one.
  op.status = records::WikiWorkflowStepStatus::Skipped;
  return op;
}

std::optional<records::WikiWorkflowStatus> parse_workflow_status(std::string_view text) {
  return records::enum_from_text<records::WikiWorkflowStatus>(text);
}

base::WikiResult<std::string> new_task_id(std::string_view prefix) {
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on from where the last call
  // stopped until all 16 are filled.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered anything; the same request is made
      // again.
      if (errno == EINTR) continue;
      return base::fail(base::WikiError::from_errno(errno));
    }
    filled += static_cast<size_t>(got);
  }
  // Keeps the low four bits and sets the high four to the version: 0xb7 becomes 0x47.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  // Keeps the low six bits and sets the top two to 10, so this byte's first hex digit is 8, 9, a
  // or b: 0xd5 becomes 0x95.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string id(prefix);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
    // in all; with the prefix "wiki-ingest-" the id has 48.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    // Padded to two digits, so a byte such as 0x0a gives "0a" and the length stays the same.
    id += fmt::format("{:02x}", bytes[i]);
  }
  return id;
}

}  // namespace core::index::workflow
