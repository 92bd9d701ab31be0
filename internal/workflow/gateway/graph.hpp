// The scenario graph: a scenario's stored document read once, and the questions the walk asks of
// it: the node of an id, the edges that leave a node and where they lead, the edges that enter a
// node, and the nodes a walk starts from. Ids, edge sources and edge targets are compared after
// removing surrounding white space, otherwise exactly; an id that is blank never matches.
//
// A graph only reads its document, so one graph serves concurrent branches of a run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::workflow::gateway {

// A member of a document object (null when `v` is null or no object, or lacks it), and a text
// member (none when absent or not a text).
const json::Value* Member(const json::Value* v, std::string_view key);
std::optional<std::string> TextOf(const json::Value* v, std::string_view key);

// One edge leaving a node: its target (trimmed) and its condition as stored.
struct OutgoingEdge {
  std::string target_uuid;
  std::optional<std::string> condition_expression;
};

class Graph {
 public:
  // Reads a stored document. No document (absent or empty text): null, no error. A text that is
  // no JSON: "unmarshal bpmn: <cause>". When the document has "nodes" and no (or an empty)
  // "edges", the top-level nodes' own "edges" become its edge list.
  static Result<std::unique_ptr<Graph>> ParseScenarioSchema(const std::optional<std::string>& text);

  // The document of a sub-process node: its "children" and its own "edges", nothing else (no
  // fallback to the children's edges). The graph points into `node`, which must outlive it.
  static std::unique_ptr<Graph> SubProcess(const json::Value& node);

  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Whether the document has a "nodes" member (a document without one runs nothing).
  bool HasNodes() const { return has_nodes_; }
  size_t EdgeCount() const { return edges_.size(); }

  // The first node, in document order, whose trimmed "uuid" is the trimmed id; null for none.
  const json::Value* NodeByUUID(std::string_view id) const;
  // The targets of the edges whose source is the node, in edge order; duplicates stay.
  std::vector<std::string> OutgoingTargets(std::string_view id) const;
  // The same edges with their conditions.
  const std::vector<OutgoingEdge>& OutgoingEdges(std::string_view id) const;
  // The sources of the edges whose target is the node; duplicates stay.
  const std::vector<std::string>& IncomingSources(std::string_view id) const;
  // The nodes without an incoming edge, in document order (of two nodes with one id the later
  // place counts); when two or more and some of them are "SCRIPT" nodes, only those.
  std::vector<std::string> EntryNodeUUIDs() const;

 private:
  Graph() = default;
  void Index();

  std::shared_ptr<const json::Value> root_;  // the parsed document, when this graph owns it
  bool has_nodes_ = false;
  std::vector<const json::Value*> nodes_;
  std::vector<const json::Value*> edges_;
  std::unordered_map<std::string, const json::Value*> by_id_;
  std::unordered_map<std::string, std::vector<OutgoingEdge>> outgoing_;
  std::unordered_map<std::string, std::vector<std::string>> incoming_;
};

// The node's "uuid" as stored, or "" (the id messages name).
std::string NodeID(const json::Value& node);
// The node's "type", when it has one.
std::optional<std::string> NodeType(const json::Value& node);

}  // namespace vorn::workflow::gateway
