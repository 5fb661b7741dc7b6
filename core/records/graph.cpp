/*
 * Ties the graph structs to their JSON keys and defines their writers. Each table pairs keys with
 * members, and the macros at the end use the tables to define the functions declared in the
 * header. Written text has its keys in table order, so moving an entry changes the output.
 */
#include "core/records/graph.h"

namespace core::records {
namespace {

constexpr auto kGraphNodeTable = record_table<GraphNode>(
    "GraphNode", required_field("id", &GraphNode::id), required_field("label", &GraphNode::label),
    required_field("kind", &GraphNode::kind), optional_field("verification", &GraphNode::verification),
    required_field("review_risk", &GraphNode::review_risk));

// An absent optional member is still written, as null, so a "contains" edge has seven keys too.
constexpr auto kGraphEdgeTable = record_table<GraphEdge>(
    "GraphEdge", required_field("source", &GraphEdge::source), required_field("target", &GraphEdge::target),
    required_field("kind", &GraphEdge::kind), optional_field("raw_text", &GraphEdge::raw_text),
    optional_field("src_block_id", &GraphEdge::src_block_id), optional_field("src_page", &GraphEdge::src_page),
    optional_field("src_line", &GraphEdge::src_line));

constexpr auto kWikiGraphTable = record_table<WikiGraph>("WikiGraph", required_field("nodes", &WikiGraph::nodes),
                                                         required_field("edges", &WikiGraph::edges));

}  // namespace

LUMARQ_JSON_RECORD_WRITER_DEFINE(GraphNode, graph_node, kGraphNodeTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(GraphEdge, graph_edge, kGraphEdgeTable)
LUMARQ_JSON_RECORD_WRITER_DEFINE(WikiGraph, wiki_graph, kWikiGraphTable)

}  // namespace core::records
