#pragma once
// The operation actions of workflow plans: what each action reads from its
// payload, what it executes and the result it returns for plan application
// (plan_application.h). The action names and the result members are stored
// in tasks: do not rename.
//
//   "manual"               nothing; {"manual": true, "message": description}
//   "rewrite-ref"          "from", "to": rewrite_references (rewrite_block_refs
//                          then rewrite_links, as one rewrite), with "to" bare
//                          (bare_rewrite_target); {"from", "to" as in the
//                          payload, "rewritten": the sum of both counts}
//   "write-block"          the payload is a WriteBlockOp: write_block;
//                          {"page": its page, "result": the WriteBlockResult}
//   "assign-anchors"       "page": assign_anchors; {"page", "assigned": the ids}
//   "fix-duplicate-anchor" "anchor": fix_duplicate_anchor; the DuplicateAnchorFix
//
// A payload member counts only when the payload is an object and the member
// is a string; otherwise it is missing: Other "{action} operation missing
// {member}" (reason MissingPayloadMember; "from" is checked before "to"). A write-block payload that does
// not read fails with Other "json: {reader's message}". The executing
// operations' own errors pass through unchanged.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/json/json_value.h"
#include "core/records/workflow_plan.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

struct PlanAction {
  using Run = std::function<base::WikiResult<records::json::JsonValue>(const WikiIndex& wiki,
                                                                       const records::WikiWorkflowOperation& op)>;
  Run run;
  // True when running the operation a second time, after a run whose outcome
  // was never saved, changes no page file beyond what the first run did (the
  // second finds its work done). Plan application may then save its outcome
  // together with later ones; every other action is saved before the next
  // operation starts.
  bool rerun_harmless = false;
};

// Action name (compared exactly) to its executor.
using PlanActions = std::map<std::string, PlanAction, std::less<>>;

// The five actions above.
const PlanActions& default_plan_actions();

// "to" of a rewrite-ref as the writers get it: a text wrapped in "[[" and
// "]]" gives the text between them, so the link is never written with its
// brackets doubled; any other text is returned unchanged.
std::string_view bare_rewrite_target(std::string_view to);

}  // namespace core::index::workflow
