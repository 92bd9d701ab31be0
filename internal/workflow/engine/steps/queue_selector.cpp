#include "internal/workflow/engine/steps/queue_selector.hpp"

#include <initializer_list>

#include "internal/platform/json/json_reader.hpp"

namespace vorn::workflow::engine::steps {

namespace {

const json::Value* FindNode(const json::Value& nodes, std::string_view uuid) {
  if (!nodes.is_array()) return nullptr;
  for (const auto& n : nodes.array()) {
    if (!n.is_object()) continue;
    const json::Value* id = n.Find("uuid");
    const json::Value* props = n.Find("properties");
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

struct SelectorRule {
  std::string_view type;
  std::string_view word;  // in decoding errors
  std::initializer_list<std::string_view> required;
  std::string_view missing;
};

const SelectorRule kRules[] = {
    {"KAFKA", "kafka", {"brokerName", "topicName"}, "kafka: brokerName and topicName required"},
    {"KSQLDB", "ksql", {"brokerName", "topicName"}, "ksqldb: brokerName and topicName required"},
    {"RABBITMQ",
     "rabbit",
     {"brokerName", "queueName"},
     "rabbitmq: brokerName and queueName required"},
    {"REDIS",
     "redis",
     {"brokerName", "streamName", "groupName"},
     "redis: brokerName, streamName and groupName required"},
    {"NATS", "nats", {"brokerName", "streamName"}, "nats: brokerName and streamName required"},
    {"ARTEMIS",
     "artemis",
     {"brokerName", "addressName", "queueName"},
     "artemis: brokerName, addressName and queueName required"},
    {"TARANTOOL",
     "tarantool",
     {"brokerName", "spaceName"},
     "tarantool: brokerName and spaceName required"},
};

// The selector members that are texts in every kind's record.
constexpr std::string_view kTextMembers[] = {"brokerType",  "brokerName", "topicName",
                                             "queueName",   "streamName", "groupName",
                                             "addressName", "spaceName"};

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
  if (!props->is_object()) return Fail("node properties are not a JSON object");
  const json::Value* sel = props->Find("queueSelector");
  if (sel == nullptr) return Fail("queueSelector is missing");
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

Status CheckSelector(std::string_view broker_type, const json::Value& selector) {
  for (const auto& rule : kRules) {
    if (rule.type != broker_type) continue;
    if (!selector.is_object()) return Fail(std::string(rule.word) + " selector: not a JSON object");
    for (std::string_view m : kTextMembers) {
      const json::Value* v = selector.Find(m);
      if (v && !v->is_null() && !v->is_string()) {
        return Fail(std::string(rule.word) + " selector: " + std::string(m) + " is not a text");
      }
    }
    for (std::string_view m : rule.required) {
      const json::Value* v = selector.Find(m);
      if (v == nullptr || !v->is_string() || v->text().empty())
        return Fail(std::string(rule.missing));
    }
    return {};
  }
  return Fail("broker " + Quote(broker_type) + " is not supported");
}

}  // namespace vorn::workflow::engine::steps
