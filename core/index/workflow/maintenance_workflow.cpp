/*
 * Creates the task that repairs what a health check finds in the wiki. create_maintenance_workflow
 * brings the index up to date and gives create_task a callback, which takes the health report,
 * drops pages that anchors cannot reach and turns the rest into a plan. Missing and duplicate
 * anchors become operations with a payload, dead and ambiguous references only manual ones.
 * next_anchor_operation later picks the anchor operations out of such a list, one per call.
 */
#include "core/index/workflow/maintenance_workflow.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/index/query/health.h"
#include "core/index/reindex.h"
#include "core/index/workflow/ingest_workflow.h"
#include "core/index/workflow/task_creation.h"
#include "core/index/workflow/task_store.h"
#include "core/index/writeback/assign_anchors.h"
#include "core/index/writeback/page_commit.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowOperation;
using records::json::JsonValue;

// These names tie the two halves together: the plan writes them into its operations and
// next_anchor_operation looks for them. Operations stored under an old name would no longer be
// found after a change.
constexpr std::string_view kAssignAnchorsAction = "assign-anchors";
constexpr std::string_view kFixDuplicateAnchorAction = "fix-duplicate-anchor";

// The payload is an object with a single member, "page" for assigning anchors and "anchor" for a
// duplicate.
WikiWorkflowOperation anchor_operation(std::string id, std::string_view action, std::string title,
                                       std::string description, const char* member, const std::string& value) {
  WikiWorkflowOperation op;
  op.id = std::move(id);
  op.action = std::string(action);
  op.title = std::move(title);
  op.description = std::move(description);
  op.payload = JsonValue::object();
  op.payload.set(member, value);
  op.requires_confirmation = true;
  return op;
}

// Leaves out of the report's unanchored pages those whose blocks without
// anchor cannot take one (an empty list item, an item holding only a nested
// list, an unclosed fence, ...) and those too large to be written: their
// assign-anchors could not act, and every maintenance would plan it again.
// A page that cannot be read stays: its operation fails and says why.
void keep_pages_anchors_can_reach(const WikiIndex& wiki, std::vector<records::Page>& pages) {
  std::erase_if(pages, [&](const records::Page& page) {
    auto target = writeback::resolve_page_target(wiki, page.id);
    // False keeps the page in the report.
    if (!target) return false;
    auto text = writeback::read_page_text(target->file);
    // Two cases keep the page here: the read failed, or it succeeded without giving a text.
    if (!text || !*text) return false;
    return (*text)->size() > kMaxPageBytes || !writeback::has_assignable_blocks(**text);
  });
}

}  // namespace

// Works from the report alone, without touching the wiki, so equal reports give equal plans. The
// order is fixed: missing anchors, duplicates, dead references, ambiguous links.
records::WikiWorkflowPlan deterministic_maintenance_plan(const records::WikiHealthReport& health) {
  records::WikiWorkflowPlan plan;
  auto& ops = plan.operations;
  // Anchor operations are not capped; the limit further down applies to manual ones only.
  for (const records::Page& page : health.unanchored_pages) {
    ops.push_back(anchor_operation(fmt::format("assign-anchors-{}", slugify(page.id)), kAssignAnchorsAction,
                                   fmt::format("Assign anchors in {}", page.id),
                                   "Add missing block anchors so future block references are stable.", "page",
                                   page.id));
  }
  for (const records::DuplicateAnchor& anchor : health.duplicate_anchors) {
    ops.push_back(anchor_operation(fmt::format("fix-duplicate-{}", slugify(anchor.id)), kFixDuplicateAnchorAction,
                                   fmt::format("Fix duplicate anchor {}", anchor.id),
                                   "Preserve the first occurrence and regenerate duplicate anchors after it.", "anchor",
                                   anchor.id));
  }
  // The cap holds for dead references and ambiguous links separately, so a plan can carry up to
  // twice that many manual operations.
  for (size_t i = 0; i < std::min(health.dead_refs.size(), kMaxManualRecommendations); ++i) {
    const records::DeadRef& ref = health.dead_refs[i];
    ops.push_back(
        manual_operation(fmt::format("dead-ref-{}-{}", slugify(ref.src_page), ref.src_line),
                         fmt::format("Resolve dead ref {}", ref.target),
                         fmt::format("Source {}:{} contains {}. Search for the intended target before rewriting.",
                                     ref.src_page, ref.src_line, ref.raw_text)));
  }
  for (size_t i = 0; i < std::min(health.ambiguous_links.size(), kMaxManualRecommendations); ++i) {
    const records::AmbiguousLink& link = health.ambiguous_links[i];
    ops.push_back(manual_operation(fmt::format("ambiguous-link-{}-{}", slugify(link.src_page), link.src_line),
                                   fmt::format("Disambiguate {}", link.target),
                                   fmt::format("Source {}:{} has candidates: {}", link.src_page, link.src_line,
                                               fmt::join(link.candidates, ", "))));
  }
  // Must come after all the loops, as it counts the operations. Findings beyond the cap are not in
  // the number.
  plan.summary = ops.empty() ? "No automatic maintenance operations are needed."
                             : fmt::format("Prepared {} maintenance operations.", ops.size());
  // Set even when the plan has no operations.
  plan.warnings = {
      "Dead and ambiguous refs are recorded as manual operations; the workflow will not guess replacement targets."};
  return plan;
}

// `rest` is the caller's cursor and is moved past the operation returned. From manual, assign,
// manual, fix the first call returns the assign and leaves two, the second returns the fix and
// leaves none, the third returns nothing. The result is a copy, but the array behind the span must
// live until the walk is over.
std::optional<WikiWorkflowOperation> next_anchor_operation(std::span<const WikiWorkflowOperation>& rest) {
  auto found = std::find_if(rest.begin(), rest.end(), [](const WikiWorkflowOperation& op) {
    return op.action == kFixDuplicateAnchorAction || op.action == kAssignAnchorsAction;
  });
  if (found == rest.end()) {
    rest = {};
    return std::nullopt;
  }
  rest = rest.subspan(static_cast<size_t>(found - rest.begin()) + 1);
  return *found;
}

base::WikiResult<records::WikiWorkflowTask> create_maintenance_workflow(const WikiIndex& wiki,
                                                                        MaintenanceWorkflowRequest request) {
  // Runs first because the health report is taken from the index; when it fails, no task is
  // stored.
  if (auto synced = reindex_wiki(wiki, request.full_reindex); !synced) return base::fail(std::move(synced.error()));
  auto id = new_task_id(kMaintenanceTaskPrefix);
  if (!id) return base::fail(std::move(id.error()));

  records::WikiWorkflowTask task;
  task.id = std::move(*id);
  task.kind = records::WikiWorkflowKind::Maintenance;
  task.title = "Wiki maintenance";
  task.instructions = std::move(request.instructions);
  task.auto_apply = request.auto_apply;
  return create_task(wiki, std::move(task), {"Maintenance workflow created", std::nullopt, "Maintenance plan ready"},
                     [&](const records::WikiWorkflowTask&) -> base::WikiResult<records::WikiWorkflowPlan> {
                       auto health = query::health_report(wiki);
                       if (!health) return base::fail(std::move(health.error()));
                       // Has to precede the plan, which makes an operation for each page still
                       // listed.
                       keep_pages_anchors_can_reach(wiki, health->unanchored_pages);
                       return deterministic_maintenance_plan(*health);
                     });
}

}  // namespace core::index::workflow
