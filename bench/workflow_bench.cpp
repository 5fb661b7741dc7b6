// lumarq_workflow_bench: times a maintenance workflow in one process, and
// the same page writes without the workflow's bookkeeping.
//
//   lumarq_workflow_bench <wiki-dir> <mode> [--first N] [<action>...]
//
// Both modes first bring the index up to date (untimed). Modes:
// workflow: create_maintenance_workflow (a sync that finds nothing to do, the
//   health report, the deterministic plan, the task stored) is timed, then
//   apply_task on the task (every operation executed, its outcome, the report
//   and the events stored, the fresh health report at the end).
// direct: the same plan is built untimed (health report,
//   deterministic_maintenance_plan) and its pending operations are run
//   through the same executors (default_plan_actions) one after the other,
//   timed: the page writes alone, with no task, save or event.
// bookkeeping: as workflow, but every action is a stub that writes nothing
//   and returns at once, so only the task's saves, outcome rows and events
//   are timed.
// With <action>s, only the plan's operations with those actions are kept (the
// plan is cut before the task is applied), e.g. "assign-anchors"; with
// --first N only the first N of them.
//
// The modes that run the real executors write to the wiki: run each on a
// fresh copy of a wiki written by lumarq_bench_gen (bench/README.md).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/open_index.h"
#include "core/index/query/health.h"
#include "core/index/reindex.h"
#include "core/index/workflow/maintenance_workflow.h"
#include "core/index/workflow/plan_actions.h"
#include "core/index/workflow/plan_application.h"
#include "core/index/workflow/task_store.h"
#include "core/records/json/json_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wf = core::index::workflow;
using core::records::WikiWorkflowPlan;

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

struct Selection {
  std::set<std::string> actions;  // all when empty
  size_t first = SIZE_MAX;
};

// Keeps the selected operations.
void select(WikiWorkflowPlan& plan, const Selection& selection) {
  if (!selection.actions.empty()) {
    std::erase_if(plan.operations, [&](const auto& op) { return !selection.actions.count(op.action); });
  }
  if (plan.operations.size() > selection.first) plan.operations.resize(selection.first);
}

// Every action of the plan as a stub that does nothing.
wf::PlanActions stub_actions(const WikiWorkflowPlan& plan) {
  wf::PlanActions stubs;
  for (const auto& op : plan.operations) {
    stubs[op.action] = {[](const core::WikiIndex&, const core::records::WikiWorkflowOperation& op,
                           const wf::OperationJournal&) -> core::base::WikiResult<core::records::json::JsonValue> {
      return op.payload;
    }};
  }
  return stubs;
}

size_t plan_bytes(const WikiWorkflowPlan& plan) {
  return core::records::json::to_json_string(plan, core::records::json::JsonStyle::Compact).size();
}

int report(const core::base::WikiError& error) {
  fmt::print(stderr, "error: {}\n", error.message());
  return 1;
}

int run_workflow(const core::WikiIndex& wiki, const Selection& selection, const std::string& mode) {
  auto start = Clock::now();
  auto task = wf::create_maintenance_workflow(wiki, {});
  if (!task) return report(task.error());
  const double create_ms = elapsed_ms(start);
  select(task->plan, selection);
  if (auto saved = wf::save_task(wiki, *task); !saved) return report(saved.error());
  const size_t ops = task->plan.operations.size();
  fmt::print("| maintain (sync, health, plan, store) | {} | {:.0f} ms | |\n", ops, create_ms);
  wf::ApplyOptions options;
  const wf::PlanActions stubs = stub_actions(task->plan);
  if (mode != "workflow") options.actions = &stubs;
  start = Clock::now();
  auto applied = wf::apply_task(wiki, task->id, options);
  if (!applied) return report(applied.error());
  const double apply_ms = elapsed_ms(start);
  fmt::print("| workflows apply ({}) | {} | {:.0f} ms | {:.2f} ms |\n", mode, ops, apply_ms,
             ops ? apply_ms / ops : 0.0);
  fmt::print("\napplied={} skipped={} failed={}, stored plan {} bytes\n", applied->report.applied,
             applied->report.skipped, applied->report.failed, plan_bytes(applied->plan));
  return 0;
}

int run_direct(const core::WikiIndex& wiki, const Selection& selection) {
  auto health = core::index::query::health_report(wiki);
  if (!health) return report(health.error());
  WikiWorkflowPlan plan = wf::deterministic_maintenance_plan(*health);
  select(plan, selection);
  const wf::PlanActions& executors = wf::default_plan_actions();
  size_t ran = 0;
  size_t failed = 0;
  const auto start = Clock::now();
  for (const auto& op : plan.operations) {
    if (op.status != core::records::WikiWorkflowStepStatus::Pending) continue;
    auto executor = executors.find(op.action);
    if (executor == executors.end()) continue;
    ++ran;
    if (!executor->second.run(wiki, op, wf::OperationJournal{})) ++failed;
  }
  const double ms = elapsed_ms(start);
  fmt::print("| the same operations, direct | {} | {:.0f} ms | {:.2f} ms |\n", ran, ms, ran ? ms / ran : 0.0);
  fmt::print("\nfailed={}\n", failed);
  return 0;
}

int run(int argc, char** argv) {
  const std::set<std::string> modes = {"workflow", "direct", "bookkeeping"};
  const std::string mode = argc >= 3 ? argv[2] : "";
  if (!modes.count(mode)) {
    fmt::print(stderr, "usage: {} <wiki-dir> workflow|direct|bookkeeping [--first N] [<action>...]\n",
               argc > 0 ? argv[0] : "lumarq_workflow_bench");
    return 2;
  }
  Selection selection;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--first" && i + 1 < argc) {
      selection.first = std::strtoul(argv[++i], nullptr, 10);
    } else {
      selection.actions.insert(argv[i]);
    }
  }
  auto wiki = core::index::open_index(argv[1]);
  if (!wiki) return report(wiki.error());
  if (auto synced = core::index::sync_index(**wiki); !synced) return report(synced.error());
  fmt::print("| step | operations | time | per operation |\n|---|---|---|---|\n");
  return mode == "direct" ? run_direct(**wiki, selection) : run_workflow(**wiki, selection, mode);
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
