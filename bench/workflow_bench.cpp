// lumarq_workflow_bench: times a maintenance workflow in one process, and
// the same page writes without the workflow's bookkeeping.
//
//   lumarq_workflow_bench <wiki-dir> workflow|direct [<action>...]
//
// Both modes first bring the index up to date (untimed).
// workflow: create_maintenance_workflow (a sync that finds nothing to do, the
//   health report, the deterministic plan, the task stored) is timed, then apply_task on the
//   task (every operation executed, its outcome, the report and the events
//   stored, the fresh health report at the end).
// direct: the same plan is built untimed (health report,
//   deterministic_maintenance_plan) and its pending operations are run
//   through the same executors (default_plan_actions) one after the other,
//   timed: the page writes alone, with no task, save or event.
// With <action>s, only the plan's operations with those actions are kept in
// both modes (the plan is cut before the task is applied), e.g.
// "assign-anchors" for the anchor assignment alone.
//
// Each mode writes to the wiki: run each on a fresh copy of a wiki written
// by lumarq_bench_gen (bench/README.md).

#include <algorithm>
#include <chrono>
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

// Keeps the operations whose action is listed (all when none is).
void keep_actions(WikiWorkflowPlan& plan, const std::set<std::string>& actions) {
  if (actions.empty()) return;
  std::erase_if(plan.operations, [&](const auto& op) { return !actions.count(op.action); });
}

size_t plan_bytes(const WikiWorkflowPlan& plan) {
  return core::records::json::to_json_string(plan, core::records::json::JsonStyle::Compact).size();
}

int report(const core::base::WikiError& error) {
  fmt::print(stderr, "error: {}\n", error.message());
  return 1;
}

int run_workflow(const core::WikiIndex& wiki, const std::set<std::string>& actions) {
  if (auto synced = core::index::sync_index(wiki); !synced) return report(synced.error());
  auto start = Clock::now();
  auto task = wf::create_maintenance_workflow(wiki, {});
  if (!task) return report(task.error());
  const double create_ms = elapsed_ms(start);
  if (!actions.empty()) {
    keep_actions(task->plan, actions);
    if (auto saved = wf::save_task(wiki, *task); !saved) return report(saved.error());
  }
  const size_t ops = task->plan.operations.size();
  fmt::print("| maintain (sync, health, plan, store) | {} | {:.0f} ms | |\n", ops, create_ms);
  start = Clock::now();
  auto applied = wf::apply_task(wiki, task->id);
  if (!applied) return report(applied.error());
  const double apply_ms = elapsed_ms(start);
  fmt::print("| workflows apply | {} | {:.0f} ms | {:.2f} ms |\n", ops, apply_ms, ops ? apply_ms / ops : 0.0);
  fmt::print("\napplied={} skipped={} failed={}, stored plan {} bytes\n", applied->report.applied,
             applied->report.skipped, applied->report.failed, plan_bytes(applied->plan));
  return 0;
}

int run_direct(const core::WikiIndex& wiki, const std::set<std::string>& actions) {
  if (auto synced = core::index::sync_index(wiki); !synced) return report(synced.error());
  auto health = core::index::query::health_report(wiki);
  if (!health) return report(health.error());
  WikiWorkflowPlan plan = wf::deterministic_maintenance_plan(*health);
  keep_actions(plan, actions);
  const wf::PlanActions& executors = wf::default_plan_actions();
  size_t ran = 0;
  size_t failed = 0;
  const auto start = Clock::now();
  for (const auto& op : plan.operations) {
    if (op.status != core::records::WikiWorkflowStepStatus::Pending) continue;
    auto executor = executors.find(op.action);
    if (executor == executors.end()) continue;
    ++ran;
    if (!executor->second.run(wiki, op)) ++failed;
  }
  const double ms = elapsed_ms(start);
  fmt::print("| the same operations, direct | {} | {:.0f} ms | {:.2f} ms |\n", ran, ms, ran ? ms / ran : 0.0);
  fmt::print("\nfailed={}\n", failed);
  return 0;
}

int run(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[2] : "";
  if (mode != "workflow" && mode != "direct") {
    fmt::print(stderr, "usage: {} <wiki-dir> workflow|direct [<action>...]\n",
               argc > 0 ? argv[0] : "lumarq_workflow_bench");
    return 2;
  }
  const std::set<std::string> actions(argv + 3, argv + argc);
  auto wiki = core::index::open_index(argv[1]);
  if (!wiki) return report(wiki.error());
  fmt::print("| step | operations | time | per operation |\n|---|---|---|---|\n");
  return mode == "workflow" ? run_workflow(**wiki, actions) : run_direct(**wiki, actions);
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
