#pragma once
// The store of persistent workflow tasks and their event logs in the index
// (tables wiki_workflow_tasks and wiki_workflow_events). A task is read
// whole, changed in memory and saved whole; events are only ever appended.
//
// Each operation comes in two forms: one taking the wiki, which checks out a
// pooled connection for its statement and gives it back before it returns (a
// pool that has no free connection in time fails it with Pool), and one
// taking a connection, for the steps that write several rows: in_one_step
// runs them in one transaction, so that a step is stored whole or not at all.
// No transaction spans a read and a later save: callers that change a task
// hold its task lock (task_lock.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/records/enums.h"
#include "core/records/json/json_value.h"
#include "core/records/workflow_plan.h"
#include "core/records/workflow_task.h"
#include "core/sqlite/sqlite_db.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

// Task id prefixes. Do not rename: stored ids start with them.
inline constexpr std::string_view kIngestTaskPrefix = "wiki-ingest-";
inline constexpr std::string_view kMaintenanceTaskPrefix = "wiki-maintenance-";

// A step that writes several rows of the store, run by in_one_step.
using StoreStep = std::function<base::WikiResult<void>(sqlite::Connection& conn)>;

// Runs `step` on one checked-out connection inside one write transaction
// (BEGIN IMMEDIATE) that commits once, after the step succeeded: every row
// the step writes is stored, or none is. Fails with Pool, with Sql when the
// transaction cannot begin or commit, or with the step's own failure.
[[nodiscard]] base::WikiResult<void> in_one_step(const WikiIndex& wiki, const StoreStep& step);

// The task stored under exactly this id, read leniently (an unreadable plan
// or report reads as empty, an unknown status as failed, an unknown kind as
// maintenance). Fails with Other "wiki workflow task not found: {id}" (reason
// TaskNotFound) when no row has the id, and otherwise with the failure itself: Pool, or Sql for
// a statement that fails (a busy or damaged database) or a row that does not
// read.
[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> get_task(const WikiIndex& wiki, std::string_view task_id);
[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> get_task(sqlite::Connection& conn, std::string_view task_id);

// Succeeds when a task is stored under exactly this id; fails as get_task
// does, without reading the plan.
[[nodiscard]] base::WikiResult<void> require_task(const WikiIndex& wiki, std::string_view task_id);

// get_task for an operation that will save the task back whole (apply,
// resume). A task whose stored plan or report does not read fails with
// Other "stored plan of workflow task {id} cannot be read: {what is wrong}"
// (or "stored report ..."; what is wrong: "not valid UTF-8" or the JSON
// reader's error), so that the empty default never replaces what is stored.
[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> get_task_for_change(const WikiIndex& wiki,
                                                                              std::string_view task_id);

// The most recently updated tasks first (ties: the newer creation first), at
// most `limit` of them after clamping it to 1..200. A row that does not read
// is left out; a failing step ends the list. Fails with Pool, or Sql when the
// statement cannot be prepared or bound.
[[nodiscard]] base::WikiResult<std::vector<records::WikiWorkflowTask>> list_tasks(const WikiIndex& wiki,
                                                                                  uint32_t limit);

// The events of a task, oldest first (empty for an unknown id). Rows that do
// not read are left out as in list_tasks. Fails with Pool or Sql.
[[nodiscard]] base::WikiResult<std::vector<records::WikiWorkflowEvent>> list_task_events(const WikiIndex& wiki,
                                                                                         std::string_view task_id);

// Inserts the task's row, or overwrites every column of the row stored under
// its id in place (never deleted and re-inserted, so its events stay). The
// plan and the report are stored as compact JSON. The settled outcomes of
// single operations (save_step_outcome) are dropped with it: the task saved
// holds them, as it was read with them. Fails with Pool or Sql; a failed
// save leaves the stored rows as they were (the form taking the wiki runs as
// one step; the other is one inside the caller's).
[[nodiscard]] base::WikiResult<void> save_task(const WikiIndex& wiki, const records::WikiWorkflowTask& task);
[[nodiscard]] base::WikiResult<void> save_task(sqlite::Connection& conn, const records::WikiWorkflowTask& task);

// Replaces the stored plan, status and auto_apply flag of the task `task_id`
// and sets its updated_at to now, in one UPDATE; no other column changes (the
// model planners store their plan with it). What was kept of the operations
// of the plan replaced (step rows) is dropped. A task id without a row is no
// failure and changes nothing. Fails with Pool or Sql; a failure leaves the
// rows as they were.
[[nodiscard]] base::WikiResult<void> save_task_plan(const WikiIndex& wiki, std::string_view task_id,
                                                    const records::WikiWorkflowPlan& plan,
                                                    records::WikiWorkflowStatus status, bool auto_apply);
// The form on a connection takes the time to store (the index's clock).
[[nodiscard]] base::WikiResult<void> save_task_plan(sqlite::Connection& conn, std::string_view task_id,
                                                    const records::WikiWorkflowPlan& plan,
                                                    records::WikiWorkflowStatus status, bool auto_apply,
                                                    int64_t updated_at);

// Replaces the stored status and updated_at of the task `task_id`, in one
// UPDATE; the stored plan and report stay as they are, readable or not (a
// cancel settles a task whose plan does not read with it). A task id without
// a row changes nothing. Fails with Pool or Sql.
[[nodiscard]] base::WikiResult<void> save_task_status(const WikiIndex& wiki, std::string_view task_id,
                                                      records::WikiWorkflowStatus status, int64_t updated_at);
[[nodiscard]] base::WikiResult<void> save_task_status(sqlite::Connection& conn, std::string_view task_id,
                                                      records::WikiWorkflowStatus status, int64_t updated_at);

// Appends an event with the current time; details are stored as compact JSON
// (NULL when absent). Fails with Pool, or Sql (also for a task id that has no
// row: the foreign key refuses it).
[[nodiscard]] base::WikiResult<void> add_task_event(const WikiIndex& wiki, std::string_view task_id,
                                                    records::WikiWorkflowStatus status, std::string_view message,
                                                    std::optional<records::json::JsonValue> details);
// The form on a connection takes the time to store (the index's clock).
[[nodiscard]] base::WikiResult<void> add_task_event(sqlite::Connection& conn, std::string_view task_id,
                                                    records::WikiWorkflowStatus status, std::string_view message,
                                                    std::optional<records::json::JsonValue> details,
                                                    int64_t created_at);

// Single operations of a plan under way (table wiki_workflow_steps), each
// keyed by its position in the plan and checked against its id:
//
// save_step_pending keeps what the operation at `position` is about to
// commit (`pending`), before its page is written; a later run of the same
// plan reads it back with list_step_pendings to know that write again.
//
// save_step_outcome keeps the settled operation (status, result, error),
// dropping its pending record; until the task is saved whole every read of
// the task (get_task, get_task_for_change, list_tasks) folds it into the
// plan, where the operation is still pending: its status, result and error,
// and in the report the applied or failed count and, for a failure, the
// message "{title}: {error}". So each outcome costs one row, not a save of
// the whole plan. An outcome whose row does not read or whose id no longer
// matches the plan is passed over.
//
// Both fail with Pool or Sql (a task id without a row: the foreign key).
[[nodiscard]] base::WikiResult<void> save_step_pending(const WikiIndex& wiki, std::string_view task_id, size_t position,
                                                       std::string_view operation_id,
                                                       const records::json::JsonValue& pending);
[[nodiscard]] base::WikiResult<void> save_step_outcome(sqlite::Connection& conn, std::string_view task_id,
                                                       size_t position, const records::WikiWorkflowOperation& op);

// The pending record of an operation kept by save_step_pending and not yet
// settled.
struct StepPending {
  size_t position = 0;
  std::string operation_id;
  records::json::JsonValue pending;
};

// The pending records of the task, by position; a record that does not read
// is left out. Fails with Pool or Sql.
[[nodiscard]] base::WikiResult<std::vector<StepPending>> list_step_pendings(const WikiIndex& wiki,
                                                                            std::string_view task_id);

// A recommendation only a person can carry out: action "manual", payload {},
// not asking for confirmation, born skipped (plan application passes over it).
records::WikiWorkflowOperation manual_operation(std::string id, std::string title, std::string description);

// The status named exactly (case-sensitive) by `text`, or none.
std::optional<records::WikiWorkflowStatus> parse_workflow_status(std::string_view text);

// `prefix` followed by a fresh version-4 UUID in lower-case hyphenated form,
// its 122 random bits from the system's cryptographic source (getrandom).
// Fails with Io when the source cannot be read.
[[nodiscard]] base::WikiResult<std::string> new_task_id(std::string_view prefix);

}  // namespace core::index::workflow
