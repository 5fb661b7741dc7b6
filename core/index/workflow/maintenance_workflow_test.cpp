/*
 * These tests pin down how a health report becomes a maintenance plan and how the whole workflow
 * carries that plan into a stored task. The two plan tests build records by hand and need no wiki.
 * The fixture tests write markdown files, let create_maintenance_workflow bring the index up to
 * date, and then compare the returned task with its events, with the stored copy or with a second
 * run. The last test uses an index that cannot be updated and expects its error back.
 */
#include "core/index/workflow/maintenance_workflow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/workflow/task_store.h"
#include "core/index/workflow/workflow_test_util.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowOperation;
using records::WikiWorkflowStatus;
using records::WikiWorkflowStepStatus;
using records::json::JsonValue;

// Expected in the plan of an empty report as well as in a full one, so the warning does not depend
// on manual operations being present.
constexpr const char* kWarning =
    "Dead and ambiguous refs are recorded as manual operations; the workflow will not guess replacement targets.";

TEST(MaintenancePlanTest, GroupsIdsTitlesAndPayloads) {
  records::WikiHealthReport health;
  // The capitals, space, slash and dot show the difference between the two uses of a page id: the
  // operation id has it lowercased with hyphens, "pages-team-notes-md", while title and payload
  // keep the exact spelling needed to find the page again.
  records::Page team;
  team.id = "pages/Team Notes.md";
  health.unanchored_pages = {team};
  // Mixed case again: the operation id is lowercased to "b-xy12zq34", but the payload must keep
  // "b-Xy12Zq34", since that is the text the fix is given as the anchor.
  health.duplicate_anchors = {{"b-Xy12Zq34", {{"pages/a.md", 1}, {"pages/b.md", 2}}}};
  // 120 findings against a limit of 50 leave 70 without an operation. The line numbers run from 1
  // to 120, so the ids below reveal which findings were taken.
  for (uint32_t i = 0; i < 120; ++i) {
    health.dead_refs.push_back(
        {"b-src", "pages/Dead Ends.md", i + 1, "missing", records::RefKind::PageLink, "[[missing]]"});
  }
  // Three equal findings stay under the limit, and each one still gets its own operation: nothing
  // is merged.
  for (uint32_t i = 0; i < 3; ++i) {
    health.ambiguous_links.push_back({"b-src", "pages/c.md", 7, "Topic", {"pages/a.md", "pages/b.md"}, "[[Topic]]"});
  }
  const auto plan = deterministic_maintenance_plan(health);
  // One page, one duplicate anchor, 50 of the 120 dead references and 3 ambiguous links make 55,
  // the number the summary must also give.
  ASSERT_EQ(plan.operations.size(), 2u + 50u + 3u);
  EXPECT_EQ(plan.summary, "Prepared 55 maintenance operations.");
  EXPECT_EQ(plan.warnings, std::vector<std::string>{kWarning});

  const WikiWorkflowOperation& assign = plan.operations[0];
  EXPECT_EQ(assign.id, "assign-anchors-pages-team-notes-md");
  EXPECT_EQ(assign.action, "assign-anchors");
  EXPECT_EQ(assign.title, "Assign anchors in pages/Team Notes.md");
  EXPECT_EQ(assign.description, "Add missing block anchors so future block references are stable.");
  EXPECT_EQ(assign.payload, *records::json::parse_json(R"({"page":"pages/Team Notes.md"})"));
  EXPECT_TRUE(assign.requires_confirmation);
  EXPECT_EQ(assign.status, WikiWorkflowStepStatus::Pending);

  const WikiWorkflowOperation& fix = plan.operations[1];
  EXPECT_EQ(fix.id, "fix-duplicate-b-xy12zq34");
  EXPECT_EQ(fix.action, "fix-duplicate-anchor");
  EXPECT_EQ(fix.title, "Fix duplicate anchor b-Xy12Zq34");
  EXPECT_EQ(fix.description, "Preserve the first occurrence and regenerate duplicate anchors after it.");
  EXPECT_EQ(fix.payload, *records::json::parse_json(R"({"anchor":"b-Xy12Zq34"})"));
  EXPECT_TRUE(fix.requires_confirmation);

  const WikiWorkflowOperation& dead = plan.operations[2];
  // Comparing with manual_operation covers the whole record, status and payload included, and not
  // just the texts. The trailing 1 of the id is the line of the reference.
  EXPECT_EQ(dead, manual_operation("dead-ref-pages-dead-ends-md-1", "Resolve dead ref missing",
                                   "Source pages/Dead Ends.md:1 contains [[missing]]. Search for the intended "
                                   "target before rewriting."));
  EXPECT_EQ(plan.operations[51].id, "dead-ref-pages-dead-ends-md-50");
  EXPECT_EQ(plan.operations[52], manual_operation("ambiguous-link-pages-c-md-7", "Disambiguate Topic",
                                                  "Source pages/c.md:7 has candidates: pages/a.md, pages/b.md"));
  EXPECT_EQ(plan.operations[53].id, plan.operations[52].id);  // ids are not made unique

  const auto healthy = deterministic_maintenance_plan({});
  EXPECT_TRUE(healthy.operations.empty());
  EXPECT_EQ(healthy.summary, "No automatic maintenance operations are needed.");
  EXPECT_EQ(healthy.warnings, std::vector<std::string>{kWarning});
}

TEST(MaintenancePlanTest, NextAnchorOperationPassesOverOthers) {
  // The manual operation stands between two matches to show that it is passed over, and the last
  // action differs from a match only in case, so it must not be found.
  const std::vector<WikiWorkflowOperation> ops = {
      test_util::pending_op("1", "assign-anchors", JsonValue::object()),
      test_util::pending_op("2", "manual", JsonValue::object()),
      test_util::pending_op("3", "fix-duplicate-anchor", JsonValue::object()),
      test_util::pending_op("4", "Assign-Anchors", JsonValue::object()),
  };
  std::span<const WikiWorkflowOperation> rest(ops);
  // Each call moves the span past its match. After "3" the third call finds nothing in what is
  // left, empties the span and ends the loop.
  std::vector<std::string> found;
  while (auto op = next_anchor_operation(rest)) found.push_back(op->id);
  EXPECT_EQ(found, (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(rest.empty());
}

class MaintenanceWorkflowTest : public test_util::WorkflowFixture {};

TEST_F(MaintenanceWorkflowTest, SyncsThenStoresTheTaskAwaitingConfirmation) {
  write("pages/Team Notes.md", "# Team\n\nno anchor here\n");  // not indexed yet: the sync finds it
  MaintenanceWorkflowRequest request;
  request.instructions = "tidy up";
  auto task = create_maintenance_workflow(wiki(), request);
  ASSERT_TRUE(task) << task.error().message();
  EXPECT_TRUE(task->id.starts_with("wiki-maintenance-")) << task->id;
  EXPECT_EQ(task->kind, records::WikiWorkflowKind::Maintenance);
  EXPECT_EQ(task->status, WikiWorkflowStatus::AwaitingConfirmation);
  EXPECT_EQ(task->title, "Wiki maintenance");
  EXPECT_EQ(task->instructions, "tidy up");
  EXPECT_FALSE(task->source_path);
  EXPECT_FALSE(task->auto_apply);
  // Both the heading and the paragraph lack an anchor, yet there is one operation: the plan counts
  // pages here, not blocks.
  ASSERT_EQ(task->plan.operations.size(), 1u);
  EXPECT_EQ(task->plan.operations[0].id, "assign-anchors-pages-team-notes-md");
  EXPECT_EQ(task->report, records::WikiWorkflowReport{});
  // The returned task must equal the stored one, so a caller can go on with it without reading it
  // back.
  EXPECT_EQ(*get_task(wiki(), task->id), *task);
  EXPECT_EQ(event_lines(task->id), (std::vector<std::string>{"planning Maintenance workflow created",
                                                             "awaiting_confirmation Maintenance plan ready"}));
  auto events = list_task_events(wiki(), task->id);
  // The first event is recorded while the task is still being planned and has no plan to show; the
  // second carries the full plan as its details.
  EXPECT_FALSE((*events)[0].details);
  EXPECT_EQ((*events)[1].details, records::json::to_json_value(task->plan));
}

TEST_F(MaintenanceWorkflowTest, AutoApplyReturnsTheAppliedTask) {
  MaintenanceWorkflowRequest request;
  request.auto_apply = true;
  request.full_reindex = true;
  auto task = create_maintenance_workflow(wiki(), request);
  ASSERT_TRUE(task) << task.error().message();
  EXPECT_EQ(task->status, WikiWorkflowStatus::Completed);
  EXPECT_EQ(task->plan.summary, "No automatic maintenance operations are needed.");
  // With auto_apply the "plan ready" event already has the status applying where the other test
  // sees awaiting_confirmation. Applying an empty plan still goes through verification before it
  // completes.
  EXPECT_EQ(event_lines(task->id),
            (std::vector<std::string>{"planning Maintenance workflow created", "applying Maintenance plan ready",
                                      "applying Workflow apply started", "verifying Workflow verification started",
                                      "completed Workflow completed"}));
}

// Mended: a page whose blocks without anchor cannot take one got an
// assign-anchors that was "applied" with nothing assigned and planned again
// by every maintenance; and block links counted as duplicate anchors. After
// an apply, a second maintenance plans nothing for the same findings.
TEST_F(MaintenanceWorkflowTest, ASecondMaintenanceAfterAnApplyPlansNothing) {
  // This page and the next four each hold a block without an anchor that cannot take one, so none
  // of them may show up in the plan.
  write("pages/empty-item.md", "- \n");
  write("pages/nested-only.md", "-\n  - x ^b-Nest0001\n");
  // A fence without an end runs to the end of the file, so an anchor added below it would become
  // part of the code.
  write("pages/unclosed.md", "```\nno closing fence\n");
  write("pages/outer-quote.md", "> > x ^b-Quote001\n");
  write("pages/indented-code.md", "- item ^b-Item0001\n\n      code\n");
  // The counterpart to the pages above: an ordinary paragraph can take an anchor, so this page
  // must be planned.
  write("pages/plain.md", "Plain text\n");
  write("pages/d1.md", "x ^b-Dup00001\n");
  write("pages/d2.md", "y ^b-Dup00001\n");
  // Names the duplicated anchor inside a link and has its own anchor at the end. Only the latter
  // is a place where an anchor stands.
  write("pages/links.md", "see [[d1#^b-Dup00001]] ^b-Links001\n");
  MaintenanceWorkflowRequest request;
  request.auto_apply = true;
  auto first = create_maintenance_workflow(wiki(), request);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->status, WikiWorkflowStatus::Completed);
  std::vector<std::string> ops;
  for (const WikiWorkflowOperation& op : first->plan.operations) ops.push_back(op.id);
  EXPECT_EQ(ops, (std::vector<std::string>{"assign-anchors-pages-plain-md", "fix-duplicate-b-dup00001"}));

  // This run syncs the files the first one changed and builds a new report from them, so an empty
  // plan shows that both repairs lasted and that the five other pages are still left out.
  auto second = create_maintenance_workflow(wiki(), request);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->plan.operations.empty());
  EXPECT_EQ(second->plan.summary, "No automatic maintenance operations are needed.");
}

TEST(MaintenanceWorkflowFailures, NoTaskWhenTheIndexCannotBeBroughtUpToDate) {
  index::test_util::StarvedIndex starved;
  // Covers both ways of updating the index, sync and full rebuild; either must hand back the pool
  // error itself, with its kind unchanged.
  for (bool full : {false, true}) {
    MaintenanceWorkflowRequest request;
    request.full_reindex = full;
    auto task = create_maintenance_workflow(starved.wiki(), request);
    ASSERT_FALSE(task);
    EXPECT_EQ(task.error().kind, base::WikiError::Kind::Pool);
  }
}

}  // namespace
}  // namespace core::index::workflow
