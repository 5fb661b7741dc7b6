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
//
// Running again (OperationJournal): the page writers keep what they are
// about to commit before the page file is replaced, and a second run that
// finds it in the page reports the first run's result without writing,
// after indexing the page again when the index is behind the file:
//   "write-block"          keeps {"block_id", "own_ids", "subtree_ids",
//                          "result"}; the page holds the block: the result
//                          kept (the provenance applied when the block has
//                          none yet);
//   "assign-anchors"       keeps {"assigned"}; the page holds every id: the
//                          ids kept;
//   "fix-duplicate-anchor" keeps the fix as it will be returned; the anchor
//                          is left at one place (changed 0): the fix kept;
// otherwise the operation runs as the first time. Do not rename these
// members: they are stored.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/json/json_value.h"
#include "core/records/workflow_plan.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

// What an operation keeps, before it writes a page, to know its own write
// again when a run that stopped after the write but before the operation's
// outcome was stored runs it a second time.
struct OperationJournal {
  // What this operation kept in an earlier run that stopped before its
  // outcome was stored; none otherwise.
  std::optional<records::json::JsonValue> earlier;
  // Stores `pending` durably for this operation; empty when nothing is kept
  // (a direct call). Fails with Pool or Sql.
  std::function<base::WikiResult<void>(const records::json::JsonValue& pending)> record;

  // record(pending) when there is a record; success otherwise.
  [[nodiscard]] base::WikiResult<void> keep(const records::json::JsonValue& pending) const {
    if (!record) return {};
    return record(pending);
  }
};

struct PlanAction {
  using Run = std::function<base::WikiResult<records::json::JsonValue>(
      const WikiIndex& wiki, const records::WikiWorkflowOperation& op, const OperationJournal& journal)>;
  Run run;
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
