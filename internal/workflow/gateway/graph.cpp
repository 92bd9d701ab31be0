/*
 * Turns a stored scenario document into lookup tables for walking it. ParseScenarioSchema and
 * SubProcess each collect pointers to the node and edge objects and then call Index, which fills
 * the maps that the id and edge lookups read; EntryNodeUUIDs goes over the collected lists again.
 * Nodes and edges are not copied: the pointers lead into the JSON tree, which root_ keeps alive
 * for a parsed document and the caller keeps alive for a sub-process.
 */
#include "internal/workflow/gateway/graph.hpp"

#include <algorithm>
#include <unordered_set>

#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::workflow::gateway {

namespace {

std::string Trim(std::string_view s) { return std::string(text::TrimSpace(s)); }

// Adds nothing for a missing or non-array list, so callers pass lookups straight in. The stored
// pointers refer to the array's own elements and last only as long as that array is neither
// changed nor destroyed.
void Append(const json::Value* list, std::vector<const json::Value*>& out) {
  if (list == nullptr || !list->is_array()) return;
  for (const auto& v : list->array()) out.push_back(&v);
}

}  // namespace

const json::Value* Member(const json::Value* v, std::string_view key) {
  return v != nullptr && v->is_object() ? v->Find(key) : nullptr;
}

std::optional<std::string> TextOf(const json::Value* v, std::string_view key) {
  const json::Value* m = Member(v, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->text();
}

std::string NodeID(const json::Value& node) { return TextOf(&node, "uuid").value_or(""); }

std::optional<std::string> NodeType(const json::Value& node) { return TextOf(&node, "type"); }

Result<std::unique_ptr<Graph>> Graph::ParseScenarioSchema(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::unique_ptr<Graph>();
  auto parsed = json::Parse(*text);
  if (!parsed) return FailWrap("unmarshal bpmn", parsed.error());
  std::unique_ptr<Graph> g(new Graph());
  // The document must reach its final place on the heap before pointers into it are collected
  // below; moving the Graph's owner afterwards does not disturb them.
  g->root_ = std::make_shared<const json::Value>(std::move(*parsed));
  const json::Value* nodes = Member(g->root_.get(), "nodes");
  // Presence alone counts: a "nodes" member that is no array still sets this, though it adds no
  // nodes.
  g->has_nodes_ = nodes != nullptr;
  Append(nodes, g->nodes_);
  Append(Member(g->root_.get(), "edges"), g->edges_);
  if (g->has_nodes_ && g->edges_.empty()) {
    for (const auto* n : g->nodes_) Append(Member(n, "edges"), g->edges_);
  }
  g->Index();
  return g;
}

std::unique_ptr<Graph> Graph::SubProcess(const json::Value& node) {
  std::unique_ptr<Graph> g(new Graph());
  const json::Value* children = Member(&node, "children");
  g->has_nodes_ = children != nullptr;
  Append(children, g->nodes_);
  Append(Member(&node, "edges"), g->edges_);
  g->Index();
  return g;
}

void Graph::Index() {
  for (const auto* n : nodes_) {
    // emplace leaves an existing entry alone, which is what makes the first node of a repeated id
    // win.
    if (std::string id = Trim(NodeID(*n)); !id.empty()) by_id_.emplace(std::move(id), n);
  }
  for (const auto* e : edges_) {
    auto s = TextOf(e, "sourceRef");
    auto t = TextOf(e, "targetRef");
    // Edges skipped here and below stay in edges_, so EdgeCount still includes them.
    if (!s || !t) continue;
    std::string from = Trim(*s), to = Trim(*t);
    if (from.empty() || to.empty()) continue;
    // Both names are copied here because the next line moves them away; the two lines cannot be
    // swapped.
    incoming_[to].push_back(from);
    outgoing_[std::move(from)].push_back({std::move(to), TextOf(e, "conditionExpression")});
  }
}

const json::Value* Graph::NodeByUUID(std::string_view id) const {
  auto it = by_id_.find(Trim(id));
  return it != by_id_.end() ? it->second : nullptr;
}

const std::vector<OutgoingEdge>& Graph::OutgoingEdges(std::string_view id) const {
  // The static empty list lets the function return a reference that stays valid after the call.
  static const std::vector<OutgoingEdge> kNone;
  auto it = outgoing_.find(Trim(id));
  return it != outgoing_.end() ? it->second : kNone;
}

std::vector<std::string> Graph::OutgoingTargets(std::string_view id) const {
  std::vector<std::string> out;
  for (const auto& e : OutgoingEdges(id)) out.push_back(e.target_uuid);
  return out;
}

const std::vector<std::string>& Graph::IncomingSources(std::string_view id) const {
  static const std::vector<std::string> kNone;
  auto it = incoming_.find(Trim(id));
  return it != incoming_.end() ? it->second : kNone;
}

std::vector<std::string> Graph::EntryNodeUUIDs() const {
  std::unordered_map<std::string, size_t> ids;  // id, position (a later one wins)
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (std::string id = Trim(NodeID(*nodes_[i])); !id.empty()) ids[std::move(id)] = i;
  }
  // Any edge with both ends named counts for its target, whatever its source.
  std::unordered_set<std::string> entered;
  for (const auto* e : edges_) {
    auto s = TextOf(e, "sourceRef");
    auto t = TextOf(e, "targetRef");
    // Index drops an edge with a blank source, but here it still keeps its target from being an
    // entry, so incoming_ could not replace this scan.
    if (s && t) entered.insert(Trim(*t));
  }
  std::vector<std::pair<size_t, std::string>> entries;
  for (const auto& [id, pos] : ids) {
    if (!entered.contains(id)) entries.emplace_back(pos, id);
  }
  // The hash map lost the document order; sorting by position, the first half of each pair,
  // restores it.
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> out, scripts;
  for (auto& [_, id] : entries) {
    const json::Value* n = NodeByUUID(id);
    if (n != nullptr && NodeType(*n) == "SCRIPT") scripts.push_back(id);
    out.push_back(std::move(id));
  }
  if (out.size() >= 2 && !scripts.empty()) return scripts;
  return out;
}

}  // namespace vorn::workflow::gateway
