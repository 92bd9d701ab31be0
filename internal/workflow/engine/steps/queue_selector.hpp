// The read-message node's queue selector as the scenario document holds it: found by node uuid
// (in the top-level "nodes" and, below them, in each node's "children"), its broker kind, and the
// members its kind needs (the kind's SelectorRule).
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/workflow/engine/steps/read_message_step.hpp"

namespace vorn::workflow::engine::steps {

// The "queueSelector" of the node `uuid` of the scenario document `doc`. Fails with
// "node uuid is empty", the reader's error for a document or properties that are not JSON
// objects, "queueSelector is missing" or "node \"<uuid>\" not found in BPMN".
Result<json::Value> QueueSelectorFromBpmn(std::string_view doc, std::string_view uuid);

// The selector's "brokerType": "queueSelector: <cause>" for a selector that is not an object with a
// text "brokerType", "queueSelector.brokerType is empty".
Result<std::string> ParseBrokerType(const json::Value& selector);

// Whether the selector carries the members the rule of its broker type among `sources` requires,
// each a non-empty text: for example "kafka: brokerName and topicName required". "brokerType" and
// the members any of the rules requires are texts wherever they appear, else
// "kafka selector: <member> is not a text" (the kind's own word). A type without a rule:
// "broker \"<type>\" is not supported".
Status CheckSelector(const ReadSources& sources, std::string_view broker_type,
                     const json::Value& selector);

}  // namespace vorn::workflow::engine::steps
