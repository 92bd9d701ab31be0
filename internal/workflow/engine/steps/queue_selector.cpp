/*
 * Finds a read node's queue selector in the scenario JSON and checks it before a broker is asked.
 * The calls build on each other: QueueSelectorFromBpmn gives the selector, ParseBrokerType takes
 * the type from it, and CheckSelector uses that type to pick the rule to apply. Each one stops at
 * the first problem and returns its text without naming the step, which the caller adds.
 */
#include "internal/workflow/engine/steps/queue_selector.hpp"

#include <algorithm>
#include <vector>

#include "internal/platform/json/json_reader.hpp"

namespace vorn::workflow::engine::steps {

namespace {

// Looks through the whole level before going down, so a node here wins over a nested one with the
// same uuid. The result points into the given tree and lives only as long as it does.
const json::Value* FindNode(const json::Value& nodes, std::string_view uuid) {
  if (!nodes.is_array()) return nullptr;
  for (const auto& n : nodes.array()) {
    if (!n.is_object()) continue;
    const json::Value* id = n.Find("uuid");
    const json::Value* props = n.Find("properties");
    // A node with null or absent properties is passed over, and a later node with the same uuid
    // can still be found.
    if (id && id->is_string() && id->text() == uuid && props && !props->is_null()) return &n;
  }
  for (const auto& n : nodes.array()) {
    if (!n.is_object()) continue;
    if (const json::Value* children = n.Find("children")) {
      if (const json::Value* found = FindNode(*children, uuid)) return found;
    }
  }
  return nullptr;
}

}  // namespace

Result<json::Value> QueueSelectorFromBpmn(std::string_view doc, std::string_view uuid) {
  if (uuid.empty()) return Fail("node uuid is empty");
  VORN_ASSIGN_OR_RETURN(json::Value root, json::Parse(doc));
  if (!root.is_object()) return Fail("scenario document is not a JSON object");
  const json::Value* nodes = root.Find("nodes");
  if (nodes && !nodes->is_null() && !nodes->is_array()) return Fail("nodes is not a JSON list");
  const json::Value* node = nodes ? FindNode(*nodes, uuid) : nullptr;
  if (node == nullptr) return Fail("node " + Quote(uuid) + " not found in BPMN");
  const json::Value* props = node->Find("properties");
  // FindNode rules out only null, so properties may still be a text or a number here.
  if (!props->is_object()) return Fail("node properties are not a JSON object");
  const json::Value* sel = props->Find("queueSelector");
  if (sel == nullptr) return Fail("queueSelector is missing");
  // Copied out, because sel points into root, which ends with this call.
  return *sel;
}

Result<std::string> ParseBrokerType(const json::Value& selector) {
  if (!selector.is_object()) return Fail("queueSelector: not a JSON object");
  const json::Value* type = selector.Find("brokerType");
  if (type && !type->is_null() && !type->is_string()) {
    return Fail("queueSelector: brokerType is not a text");
  }
  if (type == nullptr || type->is_null() || type->text().empty()) {
    return Fail("queueSelector.brokerType is empty");
  }
  return type->text();
}

Status CheckSelector(const ReadSources& sources, std::string_view broker_type,
                     const json::Value& selector) {
  auto found = sources.find(broker_type);
  if (found == sources.end()) return Fail("broker " + Quote(broker_type) + " is not supported");
  const SelectorRule& rule = found->second.selector;
  if (!selector.is_object()) return Fail(std::string(rule.word) + " selector: not a JSON object");
  // "brokerType", then the members of every rule, each once, in the order of the types.
  std::vector<std::string_view> texts = {"brokerType"};
  for (const auto& [_, kind] : sources) {
    for (std::string_view m : kind.selector.required) {
      if (std::find(texts.begin(), texts.end(), m) == texts.end()) texts.push_back(m);
    }
  }
  // This runs before the required members are checked, so a queueName of 7 is reported as not a
  // text rather than as missing. Null counts as absent here and is refused below if the rule needs
  // the member.
  for (std::string_view m : texts) {
    const json::Value* v = selector.Find(m);
    if (v && !v->is_null() && !v->is_string()) {
      return Fail(std::string(rule.word) + " selector: " + std::string(m) + " is not a text");
    }
  }
  for (std::string_view m : rule.required) {
    const json::Value* v = selector.Find(m);
    if (v == nullptr || !v->is_string() || v->text().empty()) return Fail(rule.Missing());
  }
  return {};
}

}  // namespace vorn::workflow::engine::steps
