#include "core/index/workflow/plan_actions.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/index/workflow/duplicate_anchor_fix.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowOperation;
using records::json::JsonValue;

// The payload member `name` when the payload is an object and the member a
// string; else Other "{action} operation missing {name}".
base::WikiResult<std::string> payload_text(const WikiWorkflowOperation& op, const char* name) {
  const JsonValue* member = op.payload.find(name);
  if (member == nullptr || !member->is_string()) {
    return base::fail(base::WikiError::other(fmt::format("{} operation missing {}", op.action, name)));
  }
  return member->as_string();
}

base::WikiResult<JsonValue> run_manual(const WikiIndex& /*wiki*/, const WikiWorkflowOperation& op) {
  JsonValue result = JsonValue::object();
  result.set("manual", true);
  result.set("message", op.description);
  return result;
}

base::WikiResult<JsonValue> run_fix_duplicate_anchor(const WikiIndex& wiki, const WikiWorkflowOperation& op) {
  auto anchor = payload_text(op, "anchor");
  if (!anchor) return base::fail(std::move(anchor.error()));
  return fix_duplicate_anchor(wiki, *anchor).map(duplicate_anchor_fix_to_json_value);
}

}  // namespace

const PlanActions& default_plan_actions() {
  static const PlanActions kActions = {
      {"manual", {run_manual, true}},
      // A second run finds the anchor no longer duplicated and fails: saved at once.
      {"fix-duplicate-anchor", {run_fix_duplicate_anchor, false}},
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
