#pragma once
// WikiGraph: nodes (pages, blocks and other reference targets) and the edges
// between them, for the whole wiki or the neighbourhood of one page or block.
// Written only (graph command); field names are JSON keys.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/record_json.h"

namespace core::records {

struct GraphNode {
  std::string id;     // page id, block id, or another reference target
  std::string label;  // page title; block content cut to 42 characters (its id when empty); else the id
  std::string kind;   // page kind text or "page"; block kind text; "tag", "media" or "target"
  std::optional<std::string> verification;  // pages and blocks only
  bool review_risk = false;                 // verification is "flagged" or "rejected"
};

// A "contains" edge (page to block, neighbourhood graphs only) has no
// raw_text, src_block_id or src_line; its src_page is the page.
struct GraphEdge {
  std::string source;
  std::string target;
  std::string kind;  // reference kind text, or "contains"
  std::optional<std::string> raw_text;
  std::optional<std::string> src_block_id;
  std::optional<std::string> src_page;
  std::optional<uint32_t> src_line;
};

struct WikiGraph {
  std::vector<GraphNode> nodes;  // each id once, in order of addition
  std::vector<GraphEdge> edges;  // in order of discovery
};

// serialize_graph_node, graph_node_to_json_value.
LUMARQ_JSON_RECORD_WRITER(GraphNode, graph_node)
// serialize_graph_edge, graph_edge_to_json_value.
LUMARQ_JSON_RECORD_WRITER(GraphEdge, graph_edge)
// serialize_wiki_graph, wiki_graph_to_json_value.
LUMARQ_JSON_RECORD_WRITER(WikiGraph, wiki_graph)

}  // namespace core::records
