/*
 * Writes one small graph through the record writer and compares the whole pretty text. The graph
 * has a flagged page and a tag without verification, joined through a block by two edges, so both
 * present and absent optional members occur.
 */
#include "core/records/graph.h"

#include <gtest/gtest.h>

namespace core::records {
namespace {

TEST(WikiGraphJsonTest, NodesAndEdgesPretty) {
  WikiGraph graph;
  // Values follow the member order of GraphNode: id, label, kind, verification, review_risk.
  graph.nodes = {{"pages/a.md", "A", "page", "flagged", true}, {"attention", "attention", "tag", std::nullopt, false}};
  // The first edge leaves out raw text, block and line, and the second fills them in.
  graph.edges = {{"pages/a.md", "b-1", "contains", std::nullopt, std::nullopt, "pages/a.md", std::nullopt},
                 {"b-1", "attention", "tag", "#attention", "b-1", "pages/a.md", 7}};
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_wiki_graph(w, graph);
  // An exact comparison fixes the key order, the two-space indent, null for absent members and the
  // lack of a final newline. Reordering a field table breaks it.
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"nodes\": [\n"
            "    {\n"
            "      \"id\": \"pages/a.md\",\n"
            "      \"label\": \"A\",\n"
            "      \"kind\": \"page\",\n"
            "      \"verification\": \"flagged\",\n"
            "      \"review_risk\": true\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"attention\",\n"
            "      \"label\": \"attention\",\n"
            "      \"kind\": \"tag\",\n"
            "      \"verification\": null,\n"
            "      \"review_risk\": false\n"
            "    }\n"
            "  ],\n"
            "  \"edges\": [\n"
            "    {\n"
            "      \"source\": \"pages/a.md\",\n"
            "      \"target\": \"b-1\",\n"
            "      \"kind\": \"contains\",\n"
            "      \"raw_text\": null,\n"
            "      \"src_block_id\": null,\n"
            "      \"src_page\": \"pages/a.md\",\n"
            "      \"src_line\": null\n"
            "    },\n"
            "    {\n"
            "      \"source\": \"b-1\",\n"
            "      \"target\": \"attention\",\n"
            "      \"kind\": \"tag\",\n"
            "      \"raw_text\": \"#attention\",\n"
            "      \"src_block_id\": \"b-1\",\n"
            "      \"src_page\": \"pages/a.md\",\n"
            "      \"src_line\": 7\n"
            "    }\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace core::records
