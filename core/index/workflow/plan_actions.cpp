/*
 * Runs single plan operations: a table leads from the action name to a function that reads the
 * payload, calls a writer and shapes the outcome as JSON. The three actions that use the journal
 * hand their writer a callback, which stores the pending change through journal.keep. If the run
 * stops before its outcome is stored, the next one gets that JSON as journal.earlier and compares
 * it with the pages. What the callbacks keep and what the later run reads must therefore stay in
 * step. Errors from payload, journal or writer end the operation and are returned.
 */
#include "core/index/workflow/plan_actions.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/index/writeback/assign_anchors.h"
#include "core/index/writeback/duplicate_anchor_fix.h"
#include "core/index/writeback/earlier_write.h"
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
  // A payload that is no object has no members to find, so it ends in the same error as a missing
  // or wrongly typed one. An empty string does count as present and is left to the writer.
  const JsonValue* member = op.payload.find(name);
  if (member == nullptr || !member->is_string()) {
    return base::fail(base::WikiError::other(fmt::format("{} operation missing {}", op.action, name),
                                             base::WikiError::Reason::MissingPayloadMember));
  }
  return member->as_string();
}

JsonValue string_array(const std::vector<std::string>& texts) {
  JsonValue array = JsonValue::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

// The texts of a kept array member; none when it is missing or holds
// anything but texts.
std::optional<std::vector<std::string>> kept_texts(const JsonValue* member) {
  // None and an empty list mean different things to the callers: an empty array is readable and
  // gives an empty list.
  if (member == nullptr || !member->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const JsonValue& item : member->as_array()) {
    // One bad item voids the whole list. A shortened list would have the page checked for fewer
    // ids than the earlier run wrote.
    if (!item.is_string()) return std::nullopt;
    texts.push_back(item.as_string());
  }
  return texts;
}

// Needs neither the wiki nor the journal; both parameters are there because the action table holds
// one function type.
base::WikiResult<JsonValue> run_manual(const WikiIndex& /*wiki*/, const WikiWorkflowOperation& op,
                                       const OperationJournal& /*journal*/) {
  JsonValue result = JsonValue::object();
  result.set("manual", true);
  result.set("message", op.description);
  return result;
}

// Keeps nothing in the journal, so a second run searches again for what still names "from" and
// reports its own count.
base::WikiResult<JsonValue> run_rewrite_ref(const WikiIndex& wiki, const WikiWorkflowOperation& op,
                                            const OperationJournal& /*journal*/) {
  auto from = payload_text(op, "from");
  if (!from) return base::fail(std::move(from.error()));
  auto to = payload_text(op, "to");
  if (!to) return base::fail(std::move(to.error()));
  // This is a view into the text held by `to`, which must stay alive and unchanged until the
  // rewrite is done.
  const std::string_view target = bare_rewrite_target(*to);
  auto rewritten = writeback::rewrite_references(wiki, *from, target);
  if (!rewritten) return base::fail(std::move(rewritten.error()));
  JsonValue result = JsonValue::object();
  result.set("from", *from);
  result.set("to", *to);
  result.set("rewritten", *rewritten);
  return result;
}

JsonValue block_write_result(const std::string& page, JsonValue written) {
  JsonValue result = JsonValue::object();
  result.set("page", page);
  result.set("result", std::move(written));
  return result;
}

// The kept form of a block write about to be committed (see the header).
JsonValue kept_block_write(const writeback::PendingBlockWrite& pending) {
  JsonValue kept = JsonValue::object();
  kept.set("block_id", pending.result.block_id);
  kept.set("own_ids", string_array(pending.own_ids));
  // One inner array per subtree, in the given order, so [["a"],["b","c"]] is read back with the
  // same grouping.
  JsonValue subtrees = JsonValue::array();
  for (const auto& ids : pending.subtree_ids) subtrees.push_back(string_array(ids));
  kept.set("subtree_ids", std::move(subtrees));
  kept.set("result", records::write_block_result_to_json_value(pending.result));
  return kept;
}

// The block write kept by an earlier run, with its result as kept; none when
// it does not read.
std::optional<std::pair<writeback::PendingBlockWrite, JsonValue>> earlier_block_write(const JsonValue& kept) {
  const JsonValue* block_id = kept.find("block_id");
  const JsonValue* result = kept.find("result");
  auto own_ids = kept_texts(kept.find("own_ids"));
  const JsonValue* subtrees = kept.find("subtree_ids");
  // A record that lacks a part or has one of the wrong type counts as no record, and the caller
  // then writes as in a first run.
  if (block_id == nullptr || !block_id->is_string() || result == nullptr || !own_ids || subtrees == nullptr ||
      !subtrees->is_array()) {
    return std::nullopt;
  }
  // Just the ids are restored here; the other members of pending.result keep their defaults. The
  // complete result travels beside it as JSON and is what gets reported.
  writeback::PendingBlockWrite pending;
  pending.result.block_id = block_id->as_string();
  pending.own_ids = std::move(*own_ids);
  for (const JsonValue& subtree : subtrees->as_array()) {
    auto ids = kept_texts(&subtree);
    if (!ids) return std::nullopt;
    pending.subtree_ids.push_back(std::move(*ids));
  }
  return std::make_pair(std::move(pending), *result);
}

base::WikiResult<JsonValue> run_write_block(const WikiIndex& wiki, const WikiWorkflowOperation& op,
                                            const OperationJournal& journal) {
  auto request = records::deserialize_write_block_op(op.payload);
  if (!request) return base::fail(records::json::to_wiki_error(request.error()));
  // A dry run commits nothing, so there is no earlier write to look for.
  if (journal.earlier && !request->dry_run) {
    if (auto earlier = earlier_block_write(*journal.earlier)) {
      // Three outcomes: an error is returned, true reports the kept result, and false means the
      // block did not reach the page, so control falls through to the write below.
      auto found = writeback::finish_block_write(wiki, *request, earlier->first);
      if (!found) return base::fail(std::move(found.error()));
      if (*found) return block_write_result(request->page, std::move(earlier->second));
    }
  }
  // The ids have to be stored before the page changes. Stored afterwards, a stop between the two
  // steps would leave a block nobody recognises, and the next run would insert it a second time.
  auto written = writeback::write_block(wiki, *request, [&](const writeback::PendingBlockWrite& pending) {
    return journal.keep(kept_block_write(pending));
  });
  if (!written) return base::fail(std::move(written.error()));
  return block_write_result(request->page, records::write_block_result_to_json_value(*written));
}

JsonValue anchors_result(const std::string& page, const std::vector<std::string>& ids) {
  JsonValue result = JsonValue::object();
  result.set("page", page);
  result.set("assigned", string_array(ids));
  return result;
}

base::WikiResult<JsonValue> run_assign_anchors(const WikiIndex& wiki, const WikiWorkflowOperation& op,
                                               const OperationJournal& journal) {
  auto page = payload_text(op, "page");
  if (!page) return base::fail(std::move(page.error()));
  if (journal.earlier) {
    // An empty list names nothing that could be looked for in the page, so it cannot prove an
    // earlier write and the assignment runs again.
    if (auto ids = kept_texts(journal.earlier->find("assigned")); ids && !ids->empty()) {
      auto found = writeback::find_earlier_write(wiki, *page, *ids);
      if (!found) return base::fail(std::move(found.error()));
      if (*found) return anchors_result(*page, *ids);
    }
  }
  // Keeps the ids under "assigned", the member read back above and also used in the result.
  auto assigned = writeback::assign_anchors(wiki, *page, [&](const std::vector<std::string>& ids) {
    JsonValue kept = JsonValue::object();
    kept.set("assigned", string_array(ids));
    return journal.keep(kept);
  });
  if (!assigned) return base::fail(std::move(assigned.error()));
  return anchors_result(*page, *assigned);
}

base::WikiResult<JsonValue> run_fix_duplicate_anchor(const WikiIndex& wiki, const WikiWorkflowOperation& op,
                                                     const OperationJournal& journal) {
  auto anchor = payload_text(op, "anchor");
  if (!anchor) return base::fail(std::move(anchor.error()));
  // Unlike the two block writers above, this one runs first and consults the journal afterwards:
  // whether the earlier run finished shows in the number of changes still needed.
  auto fix = writeback::fix_duplicate_anchor(wiki, *anchor, [&](const records::DuplicateAnchorFix& pending) {
    return journal.keep(records::duplicate_anchor_fix_to_json_value(pending));
  });
  if (!fix) return base::fail(std::move(fix.error()));
  // The anchor stands at one place now: an earlier run that stopped after its
  // writes did the fix; its pages are indexed again where the index is behind.
  if (fix->changed == 0 && journal.earlier) {
    if (auto pages = kept_texts(journal.earlier->find("pages"))) {
      for (const std::string& page : *pages) {
        // Called with no ids for the sake of the indexing it does. Whether it found anything is
        // ignored, and just a failure matters.
        if (auto found = writeback::find_earlier_write(wiki, page, {}); !found) {
          return base::fail(std::move(found.error()));
        }
      }
      // Returns the first run's record, not the new one. If that run changed one anchor and then
      // stopped, this run counts 0 changes, but the task should still report 1.
      return *journal.earlier;
    }
  }
  return records::duplicate_anchor_fix_to_json_value(*fix);
}

}  // namespace

// The table is built on the first call and shared from then on; the reference stays valid until
// the program ends.
const PlanActions& default_plan_actions() {
  static const PlanActions kActions = {
      {"manual", {run_manual}},
      {"rewrite-ref", {run_rewrite_ref}},
      {"write-block", {run_write_block}},
      {"assign-anchors", {run_assign_anchors}},
      {"fix-duplicate-anchor", {run_fix_duplicate_anchor}},
  };
  return kActions;
}

std::string_view bare_rewrite_target(std::string_view to) {
  // The length test keeps the subtraction from wrapping below zero. "[[pages/new]]" has 13
  // characters and gives the 9 from index 2 on; "[[]]" has exactly 4 and gives an empty text.
  if (to.size() >= 4 && to.substr(0, 2) == "[[" && to.substr(to.size() - 2) == "]]") {
    // Takes off the outermost brackets without looking inside, and the result points into the
    // caller's text, so it must not outlive it.
    return to.substr(2, to.size() - 4);
  }
  return to;
}

}  // namespace core::index::workflow
