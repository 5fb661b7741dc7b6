#include "core/index/workflow/task_store.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

#include <fmt/format.h>

#include "core/records/json/json_codec.h"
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
constexpr std::string_view kListEventsSql =
    "SELECT id, task_id, status, message, details_json, created_at FROM wiki_workflow_events "
    "WHERE task_id = ? ORDER BY id ASC";
constexpr std::string_view kSaveTaskSql =
    "INSERT INTO wiki_workflow_tasks (id, kind, status, title, source_path, source_page, instructions, "
    "auto_apply, plan_json, report_json, error, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, status = excluded.status, title = excluded.title, "
    "source_path = excluded.source_path, source_page = excluded.source_page, "
    "instructions = excluded.instructions, auto_apply = excluded.auto_apply, plan_json = excluded.plan_json, "
    "report_json = excluded.report_json, error = excluded.error, created_at = excluded.created_at, "
    "updated_at = excluded.updated_at";
constexpr std::string_view kSaveTaskPlanSql =
    "UPDATE wiki_workflow_tasks SET plan_json = ?, status = ?, auto_apply = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kSaveTaskStatusSql =
    "UPDATE wiki_workflow_tasks SET status = ?, updated_at = ? WHERE id = ?";
constexpr std::string_view kInsertEventSql =
    "INSERT INTO wiki_workflow_events (task_id, status, message, details_json, created_at) VALUES (?, ?, ?, ?, ?)";

constexpr uint32_t kMaxListedTasks = 200;

base::WikiError task_not_found(std::string_view task_id) {
  return base::WikiError::other(fmt::format("wiki workflow task not found: {}", task_id),
                                base::WikiError::Reason::TaskNotFound);
}

// Runs `sql` (one parameter: the task id) on a checked-out connection and
// hands the statement, stepped onto its first row, to `read`. Every failure
// but Pool is "not found".
template <typename Read>
auto with_task_row(const WikiIndex& wiki, std::string_view sql, std::string_view task_id, Read&& read)
    -> decltype(read(std::declval<const sqlite::Statement&>())) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(conn->get(), sql, task_id);
  if (!stmt) return base::fail(task_not_found(task_id));
  auto has_row = stmt->step();
  if (!has_row || !*has_row) return base::fail(task_not_found(task_id));
  auto result = read(*stmt);
  if (!result) return base::fail(task_not_found(task_id));
  return result;
}

base::WikiResult<records::StoredTask> read_stored_task(const WikiIndex& wiki, std::string_view task_id) {
  return with_task_row(wiki, kSelectTaskSql, task_id, records::stored_task_from_row);
}

std::string compact_json(const records::json::JsonValue& value) {
  return records::json::to_json_text(value, records::json::JsonStyle::Compact);
}

}  // namespace

base::WikiResult<WikiWorkflowTask> get_task(const WikiIndex& wiki, std::string_view task_id) {
  return read_stored_task(wiki, task_id).map([](records::StoredTask&& stored) { return std::move(stored.task); });
}

base::WikiResult<void> require_task(const WikiIndex& wiki, std::string_view task_id) {
  return with_task_row(wiki, kTaskExistsSql, task_id,
                       [](const sqlite::Statement&) -> base::WikiResult<void> { return {}; });
}

base::WikiResult<WikiWorkflowTask> get_task_for_change(const WikiIndex& wiki, std::string_view task_id) {
  auto stored = read_stored_task(wiki, task_id);
  if (!stored) return base::fail(std::move(stored.error()));
  if (stored->plan_problem || stored->report_problem) {
    const bool plan = stored->plan_problem.has_value();
    return base::fail(
        base::WikiError::other(fmt::format("stored {} of workflow task {} cannot be read: {}", plan ? "plan" : "report",
                                           task_id, plan ? *stored->plan_problem : *stored->report_problem)));
  }
  return std::move(stored->task);
}

base::WikiResult<std::vector<WikiWorkflowTask>> list_tasks(const WikiIndex& wiki, uint32_t limit) {
  const int64_t clamped = std::clamp<uint32_t>(limit, 1, kMaxListedTasks);
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(conn->get(), kListTasksSql, clamped);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return sqlite::read_rows_lenient<WikiWorkflowTask>(*stmt, records::task_from_row);
}

base::WikiResult<std::vector<WikiWorkflowEvent>> list_task_events(const WikiIndex& wiki, std::string_view task_id) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(conn->get(), kListEventsSql, task_id);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return sqlite::read_rows_lenient<WikiWorkflowEvent>(*stmt, records::event_from_row);
}

base::WikiResult<void> save_task(const WikiIndex& wiki, const WikiWorkflowTask& task) {
  const std::string plan_json = records::json::to_json_string(task.plan, records::json::JsonStyle::Compact);
  const std::string report_json = records::json::to_json_string(task.report, records::json::JsonStyle::Compact);
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(conn->get(), kSaveTaskSql, task.id, records::to_text(task.kind),
                                    records::to_text(task.status), task.title, task.source_path, task.source_page,
                                    task.instructions, task.auto_apply, plan_json, report_json, task.error,
                                    task.created_at, task.updated_at);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return stmt->run();
}

base::WikiResult<void> save_task_plan(const WikiIndex& wiki, std::string_view task_id,
                                      const records::WikiWorkflowPlan& plan, records::WikiWorkflowStatus status,
                                      bool auto_apply) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  const std::string plan_json = records::json::to_json_string(plan, records::json::JsonStyle::Compact);
  auto stmt = sqlite::prepare_bound(conn->get(), kSaveTaskPlanSql, plan_json, records::to_text(status), auto_apply,
                                    wiki.clock().now_unix_seconds(), task_id);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return stmt->run();
}

base::WikiResult<void> save_task_status(const WikiIndex& wiki, std::string_view task_id,
                                        records::WikiWorkflowStatus status, int64_t updated_at) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(conn->get(), kSaveTaskStatusSql, records::to_text(status), updated_at, task_id);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return stmt->run();
}

base::WikiResult<void> add_task_event(const WikiIndex& wiki, std::string_view task_id,
                                      records::WikiWorkflowStatus status, std::string_view message,
                                      std::optional<records::json::JsonValue> details) {
  std::optional<std::string> details_json;
  if (details) details_json = compact_json(*details);
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(conn->get(), kInsertEventSql, task_id, records::to_text(status), message,
                                    details_json, wiki.clock().now_unix_seconds());
  if (!stmt) return base::fail(std::move(stmt.error()));
  return stmt->run();
}

records::WikiWorkflowOperation manual_operation(std::string id, std::string title, std::string description) {
  records::WikiWorkflowOperation op;
  op.id = std::move(id);
  op.action = "manual";
  op.title = std::move(title);
  op.description = std::move(description);
  op.payload = records::json::JsonValue::object();
  op.requires_confirmation = false;
  op.status = records::WikiWorkflowStepStatus::Skipped;
  return op;
}

std::optional<records::WikiWorkflowStatus> parse_workflow_status(std::string_view text) {
  return records::enum_from_text<records::WikiWorkflowStatus>(text);
}

base::WikiResult<std::string> new_task_id(std::string_view prefix) {
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::WikiError::from_errno(errno));
    }
    filled += static_cast<size_t>(got);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string id(prefix);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += fmt::format("{:02x}", bytes[i]);
  }
  return id;
}

}  // namespace core::index::workflow
