#pragma once
// The work of a persistent workflow task: WikiWorkflowPlan (a summary, the
// ordered WikiWorkflowOperation steps and warnings) and WikiWorkflowReport
// (what applying the plan did). A task stores both as compact JSON text in
// `plan_json` and `report_json`, keys in declaration order; field names are
// those JSON keys: do not rename.
//
// Reading departs from the general record rules in these points:
//   - the plan and the report have no required field: {} and [] read as the
//     default record, and any trailing array elements may be left off;
//   - an operation needs `id`, `action`, `title`, `description` and `payload`
//     (null is a valid payload); the later four fields may be left off the end
//     of its array form;
//   - a report's counts name "usize" in their messages.
// Every record these writers produce reads back without error.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/enums.h"
#include "core/records/health_report.h"
#include "core/records/json/json_value.h"
#include "core/records/record_json.h"

namespace core::records {

struct WikiWorkflowOperation {
  std::string id;      // kebab-case prefix and a slug or number
  std::string action;  // "manual", "rewrite-ref", "write-block", "assign-anchors", "fix-duplicate-anchor";
                       // read unchecked, refused when applied
  std::string title;
  std::string description;
  json::JsonValue payload;  // the action's arguments; may be null
  bool requires_confirmation = false;
  WikiWorkflowStepStatus status = WikiWorkflowStepStatus::Pending;
  std::optional<records::json::JsonValue> result;  // never the value null: null reads as absent
  std::optional<std::string> error;

  bool operator==(const WikiWorkflowOperation&) const = default;
};

struct WikiWorkflowPlan {
  std::string summary;
  std::vector<WikiWorkflowOperation> operations;  // in the order they are applied
  std::vector<std::string> warnings;

  bool operator==(const WikiWorkflowPlan&) const = default;
};

struct WikiWorkflowReport {
  uint64_t applied = 0;
  uint64_t skipped = 0;
  uint64_t failed = 0;
  std::vector<std::string> pages_changed;
  std::optional<WikiHealthReport> health_after;  // absent when no health report was taken
  std::vector<std::string> messages;

  bool operator==(const WikiWorkflowReport&) const = default;
};

// serialize_wiki_workflow_operation, wiki_workflow_operation_to_json_value,
// deserialize_wiki_workflow_operation, wiki_workflow_operation_from_json_object,
// wiki_workflow_operation_from_json_array, wiki_workflow_operation_field_visitor,
// wiki_workflow_operation_list_from_json_array.
LUMARQ_JSON_RECORD(WikiWorkflowOperation, wiki_workflow_operation)
// The same set for wiki_workflow_plan.
LUMARQ_JSON_RECORD(WikiWorkflowPlan, wiki_workflow_plan)
// The same set for wiki_workflow_report.
LUMARQ_JSON_RECORD(WikiWorkflowReport, wiki_workflow_report)

}  // namespace core::records
