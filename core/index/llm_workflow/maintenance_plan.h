#pragma once
// The model's cleaned maintenance plan turned into the workflow plan that
// replaces a maintenance task's deterministic one: the deterministic plan's
// anchor operations first (they need no judgement), then one operation per
// recommendation, each asking for confirmation. A confident suggestion
// (0.8 or more) to retarget a dead reference or an ambiguous link onto a
// target that the wiki knows becomes a "rewrite-ref" operation; every other
// recommendation a "manual" review. The ids, titles and texts below are
// stored in plans: do not change them.
//
// Nothing here reads or writes the wiki; the only check is the page-path
// check of each recommendation's source page.

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "core/index/llm_workflow/page_context.h"
#include "core/records/health_report.h"
#include "core/records/llm_replies.h"
#include "core/records/workflow_plan.h"

namespace core::index::llm_workflow {

// What the maintenance planner reads from the index before it asks the model.
struct MaintenanceContext {
  records::WikiHealthReport health;
  std::vector<PageContext> pages;  // the first 80 pages by id
  std::vector<std::string> tags;   // at most 80, most used first

  bool operator==(const MaintenanceContext&) const = default;
};

// The suggested target of a recommendation when the context knows it: after
// trimming and removing every leading "[[" and trailing "]]", the part
// before "#" with ".md" added (unless it ends so) is a listed page, or the
// bare target is a known tag, or it ends with the id of a duplicate anchor.
// The result is the suggestion as given (brackets and "#" part kept); none
// when it is absent or unresolved.
std::optional<std::string> resolve_suggested_target(const std::optional<std::string>& suggested_target,
                                                    const MaintenanceContext& context);

// The workflow plan for a plan that passed parse_maintenance_plan, after the
// anchor operations of `task_plan`; the response's ids go into every
// payload. Fails with the message of validate_page_path's error for the
// first recommendation whose source page is refused; no plan is made then.
[[nodiscard]] tl::expected<records::WikiWorkflowPlan, std::string> plan_from_llm_maintenance(
    const records::WikiWorkflowPlan& task_plan, const records::LlmMaintenancePlan& plan,
    const MaintenanceContext& context, const std::optional<std::string>& agent_session_id,
    const std::optional<std::string>& model_id);

}  // namespace core::index::llm_workflow
