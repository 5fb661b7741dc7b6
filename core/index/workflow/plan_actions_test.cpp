/*
 * Exercises the plan actions mostly through apply_task, so that payload reading, the writers and
 * the recording of results are tested together. Each fixture test prepares pages, stores one task
 * with hand-made operations, applies it and then checks the operation results, the task report and
 * the text of the files. The bracket stripping is a pure function and is tested directly.
 */
#include "core/index/workflow/plan_actions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/query/lookups.h"
#include "core/index/workflow/plan_application.h"
#include "core/index/workflow/task_store.h"
#include "core/index/workflow/workflow_test_util.h"
#include "core/records/write_block_op.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowStatus;
using records::WikiWorkflowStepStatus;
using records::json::JsonValue;
using records::json::parse_json;
using test_util::pending_op;
using test_util::task_with;

class PlanActionsTest : public test_util::WorkflowFixture {
 protected:
  // Applies a task of the given operations and returns it.
  records::WikiWorkflowTask apply_ops(std::vector<records::WikiWorkflowOperation> ops) {
    // apply_task takes the task by its id, so it has to be stored first. The id is fixed, which
    // suits one call per test.
    store(task_with("t", WikiWorkflowStatus::AwaitingConfirmation, std::move(ops)));
    auto applied = apply_task(wiki(), "t");
    EXPECT_TRUE(applied) << applied.error().message();
    // A fatal assertion cannot be used in a function that returns a value, so a failed apply is
    // reported above and an empty task lets the caller's own checks go on.
    return applied ? *applied : records::WikiWorkflowTask{};
  }
};

TEST_F(PlanActionsTest, MissingPayloadMembers) {
  // Each case is two pairs: action and payload, then the expected error as the first text of the
  // second pair. They cover an absent member, a wrong type, a null and payloads that are no
  // object.
  const std::pair<const char*, const char*> cases[][2] = {
      {{"rewrite-ref", R"({"from":"b-Old00001"})"}, {"other: rewrite-ref operation missing to", ""}},
      {{"rewrite-ref", R"({"to":"x"})"}, {"other: rewrite-ref operation missing from", ""}},
      {{"rewrite-ref", R"("from")"}, {"other: rewrite-ref operation missing from", ""}},
      {{"rewrite-ref", R"({"from":1,"to":"x"})"}, {"other: rewrite-ref operation missing from", ""}},
      {{"assign-anchors", R"({"page":null})"}, {"other: assign-anchors operation missing page", ""}},
      {{"assign-anchors", "null"}, {"other: assign-anchors operation missing page", ""}},
      {{"write-block", R"({"page":"pages/a.md","kind":"paragraph","content":"x"})"},
       {"other: json: missing field `position`", ""}},
      {{"write-block", "[]"}, {"other: json: invalid length 0, expected struct WriteBlockOp with 13 elements", ""}},
  };
  std::vector<records::WikiWorkflowOperation> ops;
  // All operations share the id "op", so the loop below matches them to their cases by position.
  for (const auto& c : cases) ops.push_back(pending_op("op", c[0].first, *parse_json(c[0].second)));
  auto task = apply_ops(ops);
  ASSERT_EQ(task.plan.operations.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(task.plan.operations[i].status, WikiWorkflowStepStatus::Failed) << i;
    EXPECT_EQ(task.plan.operations[i].error, cases[i][1].first) << i;
  }
  // The apply itself succeeds although each operation fails: an error is recorded in its
  // operation, the following ones still run, and the task ends as partial.
  EXPECT_EQ(task.status, WikiWorkflowStatus::Partial);
}

TEST_F(PlanActionsTest, WriteBlockAndAssignAnchorsListTheirPages) {
  // This page must exist and be indexed before anchors can be assigned, whereas the write-block
  // target below is created by the write.
  index_page("pages/plain.md", "# Plain\n\nno anchor\n");
  records::WriteBlockOp block;
  block.page = "concepts/new.md";
  block.position = records::InsertPos::last();
  block.kind = records::BlockKind::Paragraph;
  block.content = "Written by a plan.";
  // Copied before the changes, so the two requests differ in just the page and the dry_run flag.
  records::WriteBlockOp dry = block;
  dry.page = "concepts/dry.md";
  dry.dry_run = true;
  auto task = apply_ops({pending_op("w", "write-block", records::write_block_op_to_json_value(block)),
                         pending_op("d", "write-block", records::write_block_op_to_json_value(dry)),
                         pending_op("a", "assign-anchors", *parse_json(R"({"page":"pages/plain.md"})"))});
  ASSERT_EQ(task.status, WikiWorkflowStatus::Completed);
  const auto& ops = task.plan.operations;
  const JsonValue& written = *ops[0].result;
  EXPECT_EQ(written.find("page")->as_string(), "concepts/new.md");
  // The id is made during the write and differs between runs, so it is taken from the result and
  // then looked for in the file.
  const std::string block_id = written.find("result")->find("block_id")->as_string();
  EXPECT_EQ(*written.find("result")->find("committed"), JsonValue(true));
  EXPECT_EQ(read("concepts/new.md"), "Written by a plan. ^" + block_id + "\n");
  // The dry run succeeds as an operation but says it committed nothing, and the missing file
  // confirms it.
  EXPECT_EQ(*ops[1].result->find("result")->find("committed"), JsonValue(false));
  EXPECT_FALSE(std::filesystem::exists(root() / "concepts/dry.md"));
  const JsonValue& assigned = *ops[2].result->find("assigned");
  // The heading and the paragraph each get an anchor, and the ids come in the order of the blocks
  // in the file.
  ASSERT_EQ(assigned.as_array().size(), 2u);
  EXPECT_EQ(read("pages/plain.md"), "# Plain ^" + assigned.as_array()[0].as_string() + "\n\nno anchor ^" +
                                        assigned.as_array()[1].as_string() + "\n");
  // A dry run lists its page too.
  EXPECT_EQ(task.report.pages_changed,
            (std::vector<std::string>{"concepts/dry.md", "concepts/new.md", "pages/plain.md"}));
  // The dry run is counted as applied too: three operations, though two files were written.
  EXPECT_EQ(task.report.applied, 3u);
}

// A plan may name the new target as a link, "[[...]]"; written into a link
// as it is, it would become "[[[[...]]]]".
TEST_F(PlanActionsTest, RewriteRefToALinkWritesTheBareTarget) {
  index_page("pages/old.md", "# Old ^b-OldHead1\n");
  index_page("pages/new.md", "# New ^b-NewHead1\n");
  // One line holds the three forms: a link, an embed with a heading, and a block reference. The
  // first two name the page and the third names the block, so each operation below has its own
  // share.
  index_page("daily/d.md", "See [[pages/old]] and ![[pages/old#Old]] and ((b-OldHead1)). ^b-DayPara1\n");
  auto task = apply_ops({pending_op("r", "rewrite-ref", *parse_json(R"({"from":"pages/old.md","to":"[[pages/new]]"})")),
                         pending_op("b", "rewrite-ref", *parse_json(R"({"from":"b-OldHead1","to":"b-NewHead1"})"))});
  ASSERT_EQ(task.status, WikiWorkflowStatus::Completed) << task.report.messages.front();
  // The "#Old" part survives although the new page's heading is "New": the rewrite replaces the
  // page name and leaves what follows it.
  EXPECT_EQ(read("daily/d.md"), "See [[pages/new]] and ![[pages/new#Old]] and ((b-NewHead1)). ^b-DayPara1\n");
  // Two places named the page, the link and the embed. "to" comes back with the brackets of the
  // payload, although the file got the bare name.
  EXPECT_EQ(*task.plan.operations[0].result,
            *parse_json(R"({"from":"pages/old.md","rewritten":2,"to":"[[pages/new]]"})"));
  EXPECT_EQ(*task.plan.operations[1].result, *parse_json(R"({"from":"b-OldHead1","rewritten":1,"to":"b-NewHead1"})"));
  // Rewrites do not count as changed pages.
  EXPECT_TRUE(task.report.pages_changed.empty());
}

TEST(BareRewriteTarget, StripsOneWrappingOfLinkBrackets) {
  // Brackets are removed only when both ends have the full pair. "[[a]] [[b]]" meets that test as
  // a whole, so it loses its outer brackets even though it holds two links, while "[[x" and "[x]"
  // stay as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"[[pages/new]]", "pages/new"},
      {"pages/new", "pages/new"},
      {"[[a]] [[b]]", "a]] [[b"},
      {"[[]]", ""},
      {"[[x", "[[x"},
      {"x]]", "x]]"},
      {"[x]", "[x]"},
  };
  for (const auto& [to, bare] : cases) EXPECT_EQ(bare_rewrite_target(to), bare) << to;
}

}  // namespace
}  // namespace core::index::workflow
