#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/content_hash.h"
#include "core/index/open_index.h"
#include "core/index/workflow/ingest_workflow.h"
#include "core/index/workflow/plan_application.h"
#include "core/index/workflow/task_store.h"
#include "core/index/workflow/workflow_test_util.h"
#include "core/records/json/json_reader.h"
#include "core/records/write_block_op.h"
#include "core/sqlite/query_rows.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowOperation;
using records::WikiWorkflowStatus;
using records::WikiWorkflowStepStatus;
using records::json::JsonValue;
using records::json::parse_json;
using test_util::pending_op;
using test_util::task_with;

// Runs that stop at a chosen point, as a crash or a kill -9 would stop them:
// after an operation wrote its page and before its outcome was stored. The
// next run must not write a second time, and must report what the first did.
class PlanRerunTest : public test_util::WorkflowFixture {
 protected:
  // Applies task "t" in a child process that ends itself (_exit, nothing
  // saved or closed) once the operation `stop_at` has run.
  void apply_killed_after(std::string stop_at, std::string task_id = "t") {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto wiki = open_index(root());
      if (!wiki) _exit(2);
      ApplyOptions options;
      options.after_operation = [&](const WikiWorkflowOperation& op) -> base::WikiResult<void> {
        if (op.id == stop_at) _exit(9);
        return {};
      };
      (void)apply_task(**wiki, task_id, options);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);
  }

  // Applies task "t" here, stopping with an error once `stop_at` has run.
  void apply_stopped_after(const std::string& stop_at) {
    ApplyOptions options;
    options.after_operation = [&](const WikiWorkflowOperation& op) -> base::WikiResult<void> {
      if (op.id == stop_at) return base::fail(base::WikiError::other("stopped"));
      return {};
    };
    auto stopped = apply_task(wiki(), "t", options);
    ASSERT_FALSE(stopped);
    ASSERT_EQ(stopped.error().message(), "other: stopped");
  }

  records::WikiWorkflowTask resume(std::string_view task_id = "t") {
    auto resumed = apply_task(wiki(), task_id);
    EXPECT_TRUE(resumed) << resumed.error().message();
    return resumed ? *resumed : records::WikiWorkflowTask{};
  }

  size_t count_events(std::string_view line, std::string_view task_id = "t") const {
    const auto lines = event_lines(task_id);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), std::string(line)));
  }

  // The number of times `needle` stands in `text`.
  static size_t occurrences(const std::string& text, std::string_view needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

  std::string indexed_hash(std::string_view page) const {
    auto conn = wiki().pool().checkout();
    auto stmt = (*conn)->prepare("SELECT content_hash FROM pages WHERE id = ?");
    EXPECT_TRUE(stmt && stmt->bind(1, page));
    auto row = stmt->step();
    return row && *row ? stmt->column_text(0) : "";
  }

  int64_t count(std::string_view sql) const {
    auto conn = wiki().pool().checkout();
    auto counted = sqlite::select_count(**conn, sql);
    EXPECT_TRUE(counted) << sql;
    return counted ? *counted : -1;
  }

  bool block_indexed(std::string_view id) const {
    auto conn = wiki().pool().checkout();
    auto stmt = (*conn)->prepare("SELECT COUNT(*) FROM blocks WHERE id = ?");
    EXPECT_TRUE(stmt && stmt->bind(1, id));
    auto row = stmt->step();
    return row && *row && stmt->column_int64(0) == 1;
  }
};

JsonValue block_payload() {
  records::WriteBlockOp block;
  block.page = "pages/a.md";
  block.position = records::InsertPos::last();
  block.kind = records::BlockKind::Paragraph;
  block.content = "Written once.";
  records::BlockMetaUpdate meta;
  meta.source = records::Provenance::LlmGenerated;
  meta.verification = records::VerificationStatus::Unreviewed;
  block.meta = meta;
  return records::write_block_op_to_json_value(block);
}

// A kill after the page was replaced, before the outcome was stored: the
// next run finds its block in the page, writes nothing, logs "Applied" once
// and reports the block id of the first run; the operation before it keeps
// its stored outcome. With the index left behind the file (the kill came
// between the replacement and the index), the page is indexed again.
TEST_F(PlanRerunTest, ABlockWriteKilledBeforeItsOutcomeWasStoredIsWrittenOnce) {
  for (const bool index_behind : {false, true}) {
    SCOPED_TRACE(index_behind ? "index behind the file" : "index current");
    const std::string before = "# A ^b-aaaaaaaa\n";
    index_page("pages/a.md", before);
    exec("DELETE FROM wiki_workflow_tasks");
    store(task_with(
        "t", WikiWorkflowStatus::AwaitingConfirmation,
        {pending_op("m", "manual", JsonValue::object()), pending_op("w", "write-block", block_payload(), "Seed")}));
    apply_killed_after("w");
    const std::string written = read("pages/a.md");
    ASSERT_EQ(occurrences(written, "Written once."), 1u);
    auto stopped = get_task(wiki(), "t");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->plan.operations[0].status, WikiWorkflowStepStatus::Skipped);
    EXPECT_EQ(stopped->plan.operations[1].status, WikiWorkflowStepStatus::Pending);
    if (index_behind) {
      // The file holds the write, the index the page before it.
      index_page("pages/a.md", before);
      write("pages/a.md", written);
    }

    auto task = resume();
    EXPECT_EQ(task.status, WikiWorkflowStatus::Completed);
    EXPECT_EQ(read("pages/a.md"), written);
    EXPECT_EQ(count_events("applying Applied: Seed"), 1u);
    EXPECT_EQ(count_events("applying Recorded manual recommendation: m"), 1u);
    const JsonValue& result = *task.plan.operations[1].result;
    const std::string id = result.find("result")->find("block_id")->as_string();
    EXPECT_EQ(written, before + "\nWritten once. ^" + id + "\n");
    EXPECT_EQ(*result.find("result")->find("committed"), JsonValue(true));
    EXPECT_EQ(task.report.applied, 1u);
    EXPECT_TRUE(block_indexed(id));
    EXPECT_EQ(indexed_hash("pages/a.md"), base::content_hash(written));
    EXPECT_EQ(count("SELECT COUNT(*) FROM block_meta WHERE source = 'llm_generated'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_history"), 1);
    exec("DELETE FROM review_history");
    exec("DELETE FROM block_meta");
  }
}

// The concept seed of an ingest plan (a heading with a child, each with its
// provenance), killed after its page was written: written once, its blocks'
// provenance once.
TEST_F(PlanRerunTest, AnIngestConceptSeedKilledBeforeItsOutcomeWasStoredIsWrittenOnce) {
  index_page("raw/notes.md", "# Deep Learning\n\nHello\n");
  IngestWorkflowRequest request;
  request.source_page = "raw/notes.md";
  request.title = "Deep Learning";
  auto created = create_ingest_workflow(wiki(), request);
  ASSERT_TRUE(created) << created.error().message();
  apply_killed_after("concept-seed", created->id);
  const std::string seed = read("concepts/deep-learning.md");
  auto task = resume(created->id);
  EXPECT_EQ(task.status, WikiWorkflowStatus::Completed);
  EXPECT_EQ(read("concepts/deep-learning.md"), seed);
  EXPECT_EQ(occurrences(seed, "# Deep Learning"), 1u);
  EXPECT_EQ(count_events("applying Applied: " + task.plan.operations[1].title, created->id), 1u);
  const std::string id = task.plan.operations[1].result->find("result")->find("block_id")->as_string();
  EXPECT_NE(seed.find("^" + id), std::string::npos);
  // One provenance row per block of the seed (its text split into two).
  EXPECT_EQ(occurrences(seed, " ^b-"), 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM block_meta WHERE source = 'llm_generated'"), 3);
}

// Anchor assignment stopped after its write: the next run reports the ids
// the first one wrote, not an empty list. With the index left behind the
// file, the next run indexes the page again (a killed maintain used to end
// "completed" with the page's old rows).
TEST_F(PlanRerunTest, AnchorAssignmentStoppedBeforeItsOutcomeKeepsTheAssignedIds) {
  for (const bool index_behind : {false, true}) {
    SCOPED_TRACE(index_behind ? "index behind the file" : "index current");
    const std::string before = "# Plain\n\nno anchor\n";
    index_page("pages/plain.md", before);
    exec("DELETE FROM wiki_workflow_tasks");
    store(task_with("t", WikiWorkflowStatus::AwaitingConfirmation,
                    {pending_op("a", "assign-anchors", *parse_json(R"({"page":"pages/plain.md"})"), "Anchor")}));
    apply_stopped_after("a");
    const std::string written = read("pages/plain.md");
    if (index_behind) {
      index_page("pages/plain.md", before);
      write("pages/plain.md", written);
      ASSERT_NE(indexed_hash("pages/plain.md"), base::content_hash(written));
    }
    auto task = resume();
    EXPECT_EQ(task.status, WikiWorkflowStatus::Completed);
    EXPECT_EQ(read("pages/plain.md"), written);
    const JsonValue& assigned = *task.plan.operations[0].result->find("assigned");
    ASSERT_EQ(assigned.as_array().size(), 2u);
    EXPECT_EQ(written, "# Plain ^" + assigned.as_array()[0].as_string() + "\n\nno anchor ^" +
                           assigned.as_array()[1].as_string() + "\n");
    EXPECT_EQ(count_events("applying Applied: Anchor"), 1u);
    EXPECT_EQ(indexed_hash("pages/plain.md"), base::content_hash(written));
    EXPECT_TRUE(block_indexed(assigned.as_array()[1].as_string()));
  }
}

// A duplicate-anchor fix whose writes were done counts as done when it runs
// again (it used to fail with "duplicate anchor not found", leaving the task
// partial for good): with what the first run kept, its result; without, as a
// fix that had nothing left to change.
TEST_F(PlanRerunTest, ADoneDuplicateAnchorFixCountsAsDone) {
  write("pages/a.md", "First ^b-dupdup01\n");
  write("pages/b.md", "Second ^b-dupdup01\n");
  store(task_with("t", WikiWorkflowStatus::AwaitingConfirmation,
                  {pending_op("f", "fix-duplicate-anchor", *parse_json(R"({"anchor":"b-dupdup01"})"), "Fix")}));
  apply_stopped_after("f");
  const std::string b_text = read("pages/b.md");
  EXPECT_EQ(occurrences(b_text, "b-dupdup01"), 0u);
  auto task = resume();
  EXPECT_EQ(task.status, WikiWorkflowStatus::Completed);
  const JsonValue& fix = *task.plan.operations[0].result;
  EXPECT_EQ(*fix.find("changed"), JsonValue(1));
  EXPECT_EQ(fix.find("new_ids")->as_array().size(), 1u);
  EXPECT_EQ(b_text, "Second ^" + fix.find("new_ids")->as_array()[0].as_string() + "\n");
  EXPECT_EQ(read("pages/b.md"), b_text);
  EXPECT_EQ(count_events("applying Applied: Fix"), 1u);

  // Fixed by hand before the plan ran: nothing to change, no failure.
  store(task_with("t", WikiWorkflowStatus::AwaitingConfirmation,
                  {pending_op("f", "fix-duplicate-anchor", *parse_json(R"({"anchor":"b-dupdup01"})"), "Fix")}));
  task = resume();
  EXPECT_EQ(task.status, WikiWorkflowStatus::Completed);
  EXPECT_EQ(*task.plan.operations[0].result,
            *parse_json(R"({"anchor":"b-dupdup01","changed":0,"new_ids":[],"pages":[]})"));
}

// Each outcome is stored as one row while the run goes on, and the plan is
// saved whole only when the run settles; a task read in between shows every
// outcome so far.
TEST_F(PlanRerunTest, OutcomesAreRowsUntilThePlanIsSavedWhole) {
  std::vector<WikiWorkflowOperation> ops;
  for (int i = 0; i < 5; ++i) ops.push_back(pending_op("m" + std::to_string(i), "manual", JsonValue::object()));
  ops.push_back(pending_op("x", "no-such-action", JsonValue::object()));
  store(task_with("t", WikiWorkflowStatus::AwaitingConfirmation, ops));
  const std::string stored_plan = row_text("t");
  apply_stopped_after("m3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM wiki_workflow_steps WHERE outcome_json IS NOT NULL"), 3);
  auto read_back = get_task(wiki(), "t");
  ASSERT_TRUE(read_back);
  for (size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(read_back->plan.operations[i].status,
              i < 3 ? WikiWorkflowStepStatus::Skipped : WikiWorkflowStepStatus::Pending)
        << i;
  }
  auto task = resume();
  EXPECT_EQ(task.status, WikiWorkflowStatus::Partial);
  EXPECT_EQ(task.report.failed, 1u);
  EXPECT_EQ(task.report.messages, std::vector<std::string>{"x: other: unsupported workflow operation: no-such-action"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM wiki_workflow_steps"), 0);
  auto listed = list_tasks(wiki(), 1);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->front(), task);
}

}  // namespace
}  // namespace core::index::workflow
