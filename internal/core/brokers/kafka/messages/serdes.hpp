// The serializers offered for a topic's keys and values: the built-in ones and, when the broker
// has a Schema Registry holding a latest schema for the topic's key or value subject, a Schema
// Registry entry with that schema's text. Only offered: reads and sends apply none.
#pragma once

#include <string_view>

#include "internal/platform/base/call_context.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::kafka {
class BrokerService;
namespace schemaregistry {
class Service;
}
}  // namespace vorn::kafka

namespace vorn::kafka::messages {

// Never fails: an unknown broker, one without a Schema Registry, an unreachable registry or an
// absent collaborator leaves the built-in lists.
models::TopicSerdeSuggestion GetSerdes(const CallContext& ctx, const BrokerService* brokers,
                                       const schemaregistry::Service* sr, std::string_view broker,
                                       std::string_view topic);

}  // namespace vorn::kafka::messages
