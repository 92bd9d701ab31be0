// The serializers offered for a topic's keys and values: the built-in ones and, when the broker
// has a Schema Registry holding a latest schema for the topic's key or value subject, a Schema
// Registry entry with that schema's text (the send form checks a value against it). Sends apply
// the built-in ones (SerializeAs); reads apply none.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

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
// absent collaborator leaves the built-in lists. Reads and sends are offered the same.
models::TopicSerdeSuggestion GetSerdes(const CallContext& ctx, const BrokerService* brokers,
                                       const schemaregistry::Service* sr, std::string_view broker,
                                       std::string_view topic);

// A text the send form gives that does not serialize as its serializer asks.
inline const Error kErrNotSerialized = Error::Sentinel("does not serialize");

// The bytes a send writes for `text` under the serializer `serde`: String (or none) the text as
// it is, Base64 its decoded bytes, Int32 and Int64 the decimal integer big-endian, Float64 the
// number's IEEE 754 double big-endian, SchemaRegistry the text as it is (the form checked it
// against the registry's schema; it is not written in the registry's framing). Any other
// serializer, or a text that is not of its form, fails with kErrNotSerialized.
Result<std::string> SerializeAs(std::string_view serde, std::string_view text);

}  // namespace vorn::kafka::messages
