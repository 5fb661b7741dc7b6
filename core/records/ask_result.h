#pragma once
// AskResult: the answer of ask with the numbered citations offered to the
// model. Written only (ask command); field names are JSON keys.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/record_json.h"

namespace core::records {

// One numbered source: a block (block fields and provenance copies present)
// or a page (all of them absent).
struct AskCitation {
  std::string id;  // "c1", "c2", ... in gathering order
  std::string page_id;
  std::string page_title;
  std::optional<std::string> block_id;
  std::optional<std::string> block_kind;
  std::optional<uint32_t> src_line;
  std::string content;  // block content or page excerpt, truncated to 900 characters
  std::optional<std::string> source_doc;
  std::optional<std::string> source_locator;
  std::optional<std::string> model_id;
  std::optional<std::string> agent_session_id;
  std::optional<float> confidence;  // written as null when not finite
  std::optional<std::string> verification;
};

struct AskResult {
  std::string question;  // trimmed
  std::string answer;
  std::vector<AskCitation> citations;
  std::optional<std::string> model_id;          // as reported with the provider's reply
  std::optional<std::string> agent_session_id;  // likewise
  std::vector<std::string> warnings;
};

// serialize_ask_citation, ask_citation_to_json_value.
LUMARQ_JSON_RECORD_WRITER(AskCitation, ask_citation)
// serialize_ask_result, ask_result_to_json_value.
LUMARQ_JSON_RECORD_WRITER(AskResult, ask_result)

}  // namespace core::records
