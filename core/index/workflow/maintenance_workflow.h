#pragma once
// Maintenance tasks: the current health of the wiki turned into a stored
// task with a deterministic plan. Only what needs no judgement is planned
// for the machine: every page with unanchored blocks gets an
// "assign-anchors" operation and every duplicate anchor a
// "fix-duplicate-anchor" one; dead references and ambiguous links (the
// first 50 of each) become manual recommendations, born skipped. The texts
// below are stored in plans: do not change them.

#include <optional>
#include <span>
#include <string>

#include "core/base/wiki_error.h"
#include "core/records/health_report.h"
#include "core/records/workflow_plan.h"
#include "core/records/workflow_task.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

struct MaintenanceWorkflowRequest {
  std::optional<std::string> instructions;  // copied into the task
  bool auto_apply = false;                  // apply the plan right after creation
  bool full_reindex = false;                // rebuild the index (else sync it) before the health report
};

// How many dead references and ambiguous links get a recommendation each.
inline constexpr size_t kMaxManualRecommendations = 50;

// 1. reindex_wiki (full rebuild or sync): its failure is returned and no
//    task exists;
// 2. the task "wiki-maintenance-{uuid}", titled "Wiki maintenance", stored
//    through create_task (task_creation.h) with the events "Maintenance
//    workflow created" and "Maintenance plan ready"; the plan is built from
//    a fresh health report (its failure is returned, the task stays in
//    planning).
// Fails with Io when no task id can be made.
[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> create_maintenance_workflow(
    const WikiIndex& wiki, MaintenanceWorkflowRequest request);

// The plan for a health report, operations in four groups: assign-anchors
// per unanchored page, fix-duplicate-anchor per duplicate anchor, then the
// manual recommendations for dead references and for ambiguous links.
// Summary "Prepared {n} maintenance operations." ("No automatic maintenance
// operations are needed." for none) and one warning.
records::WikiWorkflowPlan deterministic_maintenance_plan(const records::WikiHealthReport& health);

// A copy of the first operation of `rest` whose action is exactly
// "fix-duplicate-anchor" or "assign-anchors"; `rest` then starts after it.
// None, with `rest` emptied, when there is no such operation.
std::optional<records::WikiWorkflowOperation> next_anchor_operation(
    std::span<const records::WikiWorkflowOperation>& rest);

}  // namespace core::index::workflow
