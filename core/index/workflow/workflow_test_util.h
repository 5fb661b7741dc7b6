#pragma once
// Test helpers for the workflow layer: a temporary wiki with its index
// (query_test_util.h), tasks built and stored directly, and the stored rows
// and event logs read back as plain values.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/read_file.h"
#include "core/index/query/query_test_util.h"
#include "core/index/workflow/task_store.h"
#include "core/records/workflow_plan.h"
#include "core/records/workflow_task.h"

namespace core::index::workflow::test_util {

// A pending operation.
inline records::WikiWorkflowOperation pending_op(std::string id, std::string action, records::json::JsonValue payload,
                                                 std::string title = "") {
  records::WikiWorkflowOperation op;
  op.id = std::move(id);
  op.action = std::move(action);
  op.title = title.empty() ? op.id : std::move(title);
  op.description = "about " + op.id;
  op.payload = std::move(payload);
  return op;
}

// A task with the given status and operations, times 100.
inline records::WikiWorkflowTask task_with(std::string id, records::WikiWorkflowStatus status,
                                           std::vector<records::WikiWorkflowOperation> ops = {}) {
  records::WikiWorkflowTask task;
  task.id = std::move(id);
  task.kind = records::WikiWorkflowKind::Maintenance;
  task.status = status;
  task.title = "Task " + task.id;
  task.plan.summary = "summary";
  task.plan.operations = std::move(ops);
  task.created_at = 100;
  task.updated_at = 100;
  return task;
}

class WorkflowFixture : public ::testing::Test, public index::test_util::IndexFixture {
 public:
  void store(const records::WikiWorkflowTask& task) const {
    auto saved = save_task(wiki(), task);
    ASSERT_TRUE(saved) << saved.error().message();
  }

  // Every column of the task's row joined with "|" (NULL as "<null>"), for
  // byte-for-byte comparisons; "" when there is no row.
  std::string row_text(std::string_view task_id) const {
    auto conn = wiki().pool().checkout();
    EXPECT_TRUE(conn);
    auto stmt = (*conn)->prepare("SELECT * FROM wiki_workflow_tasks WHERE id = ?");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, task_id));
    auto has_row = stmt->step();
    if (!has_row || !*has_row) return "";
    std::string text;
    for (int col = 0; col < stmt->column_count(); ++col) {
      text += stmt->column_is_null(col) ? "<null>" : stmt->column_text(col);
      text += '|';
    }
    return text;
  }

  // The bytes of a file under the wiki root ("" when it cannot be read).
  std::string read(std::string_view rel) const {
    std::string text;
    EXPECT_TRUE(base::read_whole_file(root() / rel, text)) << rel;
    return text;
  }

  // "{status} {message}" per event, oldest first.
  std::vector<std::string> event_lines(std::string_view task_id) const {
    auto events = list_task_events(wiki(), task_id);
    EXPECT_TRUE(events);
    std::vector<std::string> lines;
    if (!events) return lines;
    for (const auto& event : *events)
      lines.push_back(std::string(records::to_text(event.status)) + " " + event.message);
    return lines;
  }
};

}  // namespace core::index::workflow::test_util
