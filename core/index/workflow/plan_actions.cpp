#include "core/index/workflow/plan_actions.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/index/writeback/assign_anchors.h"
#include "core/index/writeback/duplicate_anchor_fix.h"
#include "core/index/writeback/rewrite_refs.h"
#include "core/index/writeback/write_block.h"
#include "core/records/write_block_op.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowOperation;
using records::json::JsonValue;

// The payload member `name` when the payload is an object and the member a
// string; else Other "{action} operation missing {name}".
base::WikiResult<std::string> payload_text(const WikiWorkflowOperation& op, const char* name) {
  const JsonValue* member = op.payload.find(name);
  if (member == nullptr || !member->is_string()) {
    return base::fail(base::WikiError::other(fmt::format("{} operation missing {}", op.action, name),
                                             base::WikiError::Reason::MissingPayloadMember));
  }
  return member->as_string();
}

base::WikiResult<JsonValue> run_manual(const WikiIndex& /*wiki*/, const WikiWorkflowOperation& op) {
  JsonValue result = JsonValue::object();
  result.set("manual", true);
  result.set("message", op.description);
  return result;
}

base::WikiResult<JsonValue> run_rewrite_ref(const WikiIndex& wiki, const WikiWorkflowOperation& op) {
  auto from = payload_text(op, "from");
  if (!from) return base::fail(std::move(from.error()));
  auto to = payload_text(op, "to");
  if (!to) return base::fail(std::move(to.error()));
  const std::string_view target = bare_rewrite_target(*to);
  auto rewritten = writeback::rewrite_references(wiki, *from, target);
  if (!rewritten) return base::fail(std::move(rewritten.error()));
  JsonValue result = JsonValue::object();
  result.set("from", *from);
  result.set("to", *to);
  result.set("rewritten", *rewritten);
  return result;
}

base::WikiResult<JsonValue> run_write_block(const WikiIndex& wiki, const WikiWorkflowOperation& op) {
  auto request = records::deserialize_write_block_op(op.payload);
  if (!request) return base::fail(records::json::to_wiki_error(request.error()));
  auto written = writeback::write_block(wiki, *request);
  if (!written) return base::fail(std::move(written.error()));
  JsonValue result = JsonValue::object();
  result.set("page", request->page);
  result.set("result", records::write_block_result_to_json_value(*written));
  return result;
}

base::WikiResult<JsonValue> run_assign_anchors(const WikiIndex& wiki, const WikiWorkflowOperation& op) {
  auto page = payload_text(op, "page");
  if (!page) return base::fail(std::move(page.error()));
  auto assigned = writeback::assign_anchors(wiki, *page);
  if (!assigned) return base::fail(std::move(assigned.error()));
  JsonValue ids = JsonValue::array();
  for (std::string& id : *assigned) ids.push_back(std::move(id));
  JsonValue result = JsonValue::object();
  result.set("page", *page);
  result.set("assigned", std::move(ids));
  return result;
}

base::WikiResult<JsonValue> run_fix_duplicate_anchor(const WikiIndex& wiki, const WikiWorkflowOperation& op) {
  auto anchor = payload_text(op, "anchor");
  if (!anchor) return base::fail(std::move(anchor.error()));
  return writeback::fix_duplicate_anchor(wiki, *anchor).map(records::duplicate_anchor_fix_to_json_value);
}

}  // namespace

const PlanActions& default_plan_actions() {
  // A second run finds its work done: rewrite-ref no reference left to
  // rewrite, assign-anchors no block without anchor, fix-duplicate-anchor no
  // later anchor place (it then fails with "duplicate anchor not found" or
  // changes nothing). A second block write would add the block again.
  static const PlanActions kActions = {
      {"manual", {run_manual, true}},
      {"rewrite-ref", {run_rewrite_ref, true}},
      {"write-block", {run_write_block, false}},
      {"assign-anchors", {run_assign_anchors, true}},
      {"fix-duplicate-anchor", {run_fix_duplicate_anchor, true}},
  };
  return kActions;
}

std::string_view bare_rewrite_target(std::string_view to) {
  if (to.size() >= 4 && to.substr(0, 2) == "[[" && to.substr(to.size() - 2) == "]]") {
    return to.substr(2, to.size() - 4);
  }
  return to;
}

}  // namespace core::index::workflow
