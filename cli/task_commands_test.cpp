#include "cli/task_commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/index/workflow/task_store.h"
#include "core/index/workflow/workflow_test_util.h"

namespace cli {
namespace {

using core::index::workflow::test_util::WorkflowFixture;

const char* const kMaintenanceReply =
    R"({"summary":"s","recommendations":[{"issue_type":"orphan","title":"Look","rationale":"r"}]})";

// The model step of the task commands, on a wiki whose index is this test's
// and with a model that answers `reply` (counting the calls).
class TaskCommandsTest : public WorkflowFixture {
 protected:
  // A wiki callback that hands out the index until its `fail_at`th call
  // (1-based; 0: never fails), which fails.
  PrepareWiki prepare(int fail_at = 0) {
    return [this, fail_at]() -> CliResult<const core::WikiIndex*> {
      if (++prepared == fail_at) return cli_fail(CliError::message("cannot prepare"));
      return &wiki();
    };
  }

  core::index::llm_workflow::LlmCompletion model(core::LlmResult reply) {
    return [this, reply](core::LlmRequest request) {
      kinds.push_back(request.kind);
      return reply;
    };
  }

  CliResult<void> maintain(core::LlmResult reply, bool auto_apply = false, int fail_at = 0) {
    MaintainArgs args;
    args.auto_apply = auto_apply;
    std::istringstream in;
    return run_maintain_with(false, args, prepare(fail_at), model(std::move(reply)), in, out);
  }

  // The only task's "{status} {message}" events.
  std::vector<std::string> events() const {
    auto tasks = core::index::workflow::list_tasks(wiki(), 10);
    EXPECT_TRUE(tasks && tasks->size() == 1u);
    return tasks && tasks->size() == 1u ? event_lines(tasks->front().id) : std::vector<std::string>{};
  }

  int prepared = 0;
  std::vector<core::LlmRequestKind> kinds;
  std::ostringstream out;
};

TEST_F(TaskCommandsTest, MaintainPrintsThePlannedTask) {
  ASSERT_TRUE(maintain(core::LlmResponse{kMaintenanceReply, "s-1", "m-1"}));
  EXPECT_EQ(kinds, std::vector<core::LlmRequestKind>{core::LlmRequestKind::MaintenancePlan});
  EXPECT_EQ(prepared, 2);  // the task, then the model step
  EXPECT_TRUE(out.str().ends_with("\tmaintenance\tawaiting_confirmation\toperations=1\tapplied=0\tfailed=0\n"))
      << out.str();
  EXPECT_EQ(events().back(), "awaiting_confirmation LLM maintenance plan ready");
}

TEST_F(TaskCommandsTest, AFailingModelStepKeepsTheTaskAsCreated) {
  ASSERT_TRUE(maintain(tl::unexpected(std::string("LLM request failed: down")), true));
  EXPECT_EQ(prepared, 4);  // the task, the model step, the failure event, the application
  // Nothing to do in an empty wiki: the deterministic plan has no operation.
  EXPECT_TRUE(out.str().ends_with("\tmaintenance\tcompleted\toperations=0\tapplied=0\tfailed=0\n")) << out.str();
  const std::vector<std::string> logged = events();
  ASSERT_GE(logged.size(), 3u);
  EXPECT_EQ(logged[2], "awaiting_confirmation LLM maintenance planner failed; using deterministic plan");
  auto tasks = core::index::workflow::list_tasks(wiki(), 10);
  ASSERT_TRUE(tasks);
  auto all = core::index::workflow::list_task_events(wiki(), tasks->front().id);
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)[2].details, *core::records::json::parse_json(R"({"error":"LLM request failed: down"})"));
}

TEST_F(TaskCommandsTest, TheWikiIsPreparedAgainForTheFailureEvent) {
  CliResult<void> result = maintain(tl::unexpected(std::string("LLM request failed: down")), false, 3);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().joined(), "cannot prepare");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(events().size(), 2u);  // created and plan ready; no failure event
}

TEST_F(TaskCommandsTest, IngestWithoutASourcePageAsksNoModel) {
  WorkflowFileArgs args;
  args.path = "docs/data.bin";
  ImportFile import_file = [](const std::filesystem::path&) -> CliResult<ImportResult> {
    return ImportResult{"raw/data.bin", std::nullopt, std::nullopt, false, 0, ""};
  };
  std::istringstream in;
  ASSERT_TRUE(run_ingest_with(false, args, import_file, prepare(), model(core::LlmResponse{"{}", {}, {}}), in, out));
  EXPECT_TRUE(kinds.empty());
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"planning Ingest workflow created", "awaiting_confirmation Ingest plan ready"}));
}

}  // namespace
}  // namespace cli
