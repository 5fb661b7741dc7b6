/*
 * Turns an ask answer and its numbered citations into JSON objects through two constant tables
 * that pair a key with a member. The writer macros bind those tables to the text and tree
 * functions the header declares. Text output follows table order, so moving a row changes the
 * bytes written.
 */
#include "core/records/ask_result.h"

namespace core::records {
namespace {

using C = AskCitation;
// An empty optional is written as null, so a page citation still carries all thirteen keys.
constexpr auto kAskCitationTable =
    record_table<C>("AskCitation", required_field("id", &C::id), required_field("page_id", &C::page_id),
                    required_field("page_title", &C::page_title), optional_field("block_id", &C::block_id),
                    optional_field("block_kind", &C::block_kind), optional_field("src_line", &C::src_line),
                    required_field("content", &C::content), optional_field("source_doc", &C::source_doc),
                    optional_field("source_locator", &C::source_locator), optional_field("model_id", &C::model_id),
                    optional_field("agent_session_id", &C::agent_session_id),
                    optional_field("confidence", &C::confidence), optional_field("verification", &C::verification));

using A = AskResult;
// Empty citations and warnings are written as [], not left out.
constexpr auto kAskResultTable =
    record_table<A>("AskResult", required_field("question", &A::question), required_field("answer", &A::answer),
                    required_field("citations", &A::citations), optional_field("model_id", &A::model_id),
                    optional_field("agent_session_id", &A::agent_session_id), required_field("warnings", &A::warnings));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(AskCitation, ask_citation, kAskCitationTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(AskResult, ask_result, kAskResultTable)

}  // namespace core::records
