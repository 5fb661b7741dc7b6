#pragma once
// ask: an answer to a question from the wiki's own content. Up to twenty
// numbered citations (blocks and pages that the index finds for the
// question) are offered to the model, which is asked to answer from them
// only and to name the ones it used; when nothing is found the answer is
// given without the model.
//
// Failures are message texts: an index error's WikiError text, "question is
// empty", or the provider's text unchanged. A reply that is not usable JSON
// is no failure: its trimmed text becomes the answer (see ask_wiki).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/base/wiki_error.h"
#include "core/index/llm_workflow/llm_completion.h"
#include "core/llm_provider.h"
#include "core/records/ask_result.h"
#include "core/records/llm_replies.h"
#include "core/wiki_index.h"

namespace core::index::llm_workflow {

inline constexpr std::string_view kAskSystemPrompt =
    "You answer questions using only the provided Wiki citations. Return strict JSON only.";
inline constexpr std::string_view kNoContextAnswer = "I could not find relevant Wiki content for this question.";
inline constexpr std::string_view kNoContextWarning = "No matching Wiki context was found.";
inline constexpr std::string_view kRawAnswerWarning = "The LLM response was not strict JSON; showing the raw answer.";
inline constexpr std::string_view kQuestionEmpty = "question is empty";

// Citation counts: the limit when none is given, and the largest one.
inline constexpr uint32_t kDefaultAskLimit = 8;
inline constexpr uint32_t kMaxAskLimit = 20;

// The trimmed question and the citations gathered for it.
struct AskCitations {
  std::string question;
  std::vector<records::AskCitation> citations;
};

// The effective citation limit: 8 when absent, 1 for 0, at most 20.
uint32_t ask_citation_limit(std::optional<uint32_t> limit);

// The search text of a trimmed question: every character that is neither
// alphanumeric nor in the kana, CJK or Hangul ranges becomes a blank, then
// the pieces between white space are joined by single blanks. Case is kept.
std::string normalize_ask_query(std::string_view question);

// Gathers the citations: block hits of one search for the whole question
// (with a block read for each hit, so that provenance is cited), then block
// hits of a search for each word of 3 or more characters, then the page hits
// of the first search; each block or page at most once, numbered "c1",
// "c2", ... up to the limit. When that finds nothing, the first pages of the
// page list. Fails with the first search or page-list error; a failing block
// or outline read is no error.
[[nodiscard]] base::WikiResult<AskCitations> collect_ask_citations(const WikiIndex& wiki, std::string_view question,
                                                                   std::optional<uint32_t> limit);

// "[{id}] page={} title={} block={} line={} verification={} source_doc={}
// source_locator={} content={} ": absent values written as nothing, line
// feeds of the content as blanks.
std::string format_citation_line(const records::AskCitation& citation);

// The user prompt: the fixed instructions, the question, and the citation
// lines cut to 32000 characters.
std::string build_ask_prompt(std::string_view question, const std::vector<records::AskCitation>& citations);

// The model's answer from the first JSON object of its reply: answer
// trimmed, at most 20 cited ids and 10 warnings (trimmed, blanks dropped).
// Fails with "no JSON object found", the JSON reader's message, or "answer
// is empty".
[[nodiscard]] tl::expected<records::LlmAskAnswer, std::string> parse_ask_answer(std::string_view reply);

// How ask reaches the model: call_llm_provider in the program.
using AskCompletion = LlmCompletion;

// Answers the question with at most the limit of citations (see
// ask_citation_limit), asking the model through `complete` (the process-wide
// provider slot unless a test stands in for it) at most once.
[[nodiscard]] tl::expected<records::AskResult, std::string> ask_wiki(const WikiIndex& wiki, std::string_view question,
                                                                     std::optional<uint32_t> limit,
                                                                     const AskCompletion& complete = call_llm_provider);

}  // namespace core::index::llm_workflow
