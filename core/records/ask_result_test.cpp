/*
 * Compares serialized ask answers and citations with exact JSON text, so key order, nulls and
 * spacing all count. One test writes a whole result with a page citation through a JsonWriter; the
 * other writes a block citation and a result straight to strings in compact style.
 */
#include "core/records/ask_result.h"

#include <cmath>

#include <gtest/gtest.h>

namespace core::records {
namespace {

TEST(AskResultJsonTest, PageCitationPretty) {
  AskResult result;
  result.question = "What is attention?";
  result.answer = "See [c1].";
  // Values are given by position, in the order AskCitation declares its members, so a member added
  // in the middle shifts the ones after it. The nine empty optionals mark a page source.
  result.citations = {{"c1", "concepts/attention.md", "Attention", std::nullopt, std::nullopt, std::nullopt,
                       "Attention is ...", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt}};
  result.warnings = {"LLM disabled; using local fallback"};
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_ask_result(w, result);
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"question\": \"What is attention?\",\n"
            "  \"answer\": \"See [c1].\",\n"
            "  \"citations\": [\n"
            "    {\n"
            "      \"id\": \"c1\",\n"
            "      \"page_id\": \"concepts/attention.md\",\n"
            "      \"page_title\": \"Attention\",\n"
            "      \"block_id\": null,\n"
            "      \"block_kind\": null,\n"
            "      \"src_line\": null,\n"
            "      \"content\": \"Attention is ...\",\n"
            "      \"source_doc\": null,\n"
            "      \"source_locator\": null,\n"
            "      \"model_id\": null,\n"
            "      \"agent_session_id\": null,\n"
            "      \"confidence\": null,\n"
            "      \"verification\": null\n"
            "    }\n"
            "  ],\n"
            "  \"model_id\": null,\n"
            "  \"agent_session_id\": null,\n"
            "  \"warnings\": [\n"
            "    \"LLM disabled; using local fallback\"\n"
            "  ]\n"
            "}");
}

TEST(AskResultJsonTest, BlockCitationConfidence) {
  // 0.9f is expected as 0.9, not as the digits of its 64-bit widening, 0.8999999761581421.
  AskCitation citation{"c2",        "pages/a.md", "A",   "b-1", "paragraph", 3,         "text",
                       "paper.pdf", "p. 4",       "m-1", "s-1", 0.9f,        "approved"};
  EXPECT_EQ(to_json_string(citation, json::JsonStyle::Compact),
            R"({"id":"c2","page_id":"pages/a.md","page_title":"A","block_id":"b-1","block_kind":"paragraph",)"
            R"("src_line":3,"content":"text","source_doc":"paper.pdf","source_locator":"p. 4","model_id":"m-1",)"
            R"("agent_session_id":"s-1","confidence":0.9,"verification":"approved"})");
  // JSON has no number for NaN or infinity, so both must come out as null. The comma in the
  // searched text shows that another member still follows.
  for (float bad : {NAN, INFINITY}) {
    citation.confidence = bad;
    EXPECT_NE(to_json_string(citation, json::JsonStyle::Compact).find(R"("confidence":null,)"), std::string::npos);
  }
  // Empty vectors must give [] in compact style too, while the two ids that are set appear as
  // strings.
  AskResult result{"q", "a", {}, "gpt-x", "sess", {}};
  EXPECT_EQ(to_json_string(result, json::JsonStyle::Compact),
            R"({"question":"q","answer":"a","citations":[],"model_id":"gpt-x","agent_session_id":"sess",)"
            R"("warnings":[]})");
}

}  // namespace
}  // namespace core::records
