// The serializers offered for a topic's keys and values: the built-in ones and, when the broker
// has a Schema Registry holding a latest Avro or JSON schema for the topic's key or value
// subject, a Schema Registry entry with that schema's text (the send form checks a value against
// it). Sends apply them (SerializeAs, SerializeForRegistry); reads apply none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::kafka {
class BrokerService;
namespace schemaregistry {
class Service;
struct SubjectVersion;
}  // namespace schemaregistry
}  // namespace vorn::kafka

namespace vorn::kafka::messages {

// Never fails: an unknown broker, one without a Schema Registry, an unreachable registry or an
// absent collaborator leaves the built-in lists. Reads and sends are offered the same.
models::TopicSerdeSuggestion GetSerdes(const CallContext& ctx, const BrokerService* brokers,
                                       const schemaregistry::Service* sr, std::string_view broker,
                                       std::string_view topic);

// A text the send form gives that does not serialize as its serializer asks.
inline const Error kErrNotSerialized = Error::Sentinel("does not serialize");

// The serializer that writes a value in the Schema Registry's framing by the subject's latest
// schema (SerializeForRegistry).
inline constexpr std::string_view kSchemaRegistrySerde = "SchemaRegistry";

// The registry's framing of `text` by `schema` (a subject's version as the registry holds it, its
// type "AVRO" or empty, "JSON" or "PROTOBUF"): the byte 0, the schema id as 4 bytes big-endian,
// then the payload: for a JSON schema the JSON text as given, for an Avro schema the value's Avro
// binary encoding (avro.hpp), at most `max_bytes` in all. Protobuf schemas are not applied. A
// text that does not fit the schema, or another schema type, fails with kErrNotSerialized.
Result<std::string> SerializeForRegistry(const schemaregistry::SubjectVersion& schema,
                                         std::string_view text, size_t max_bytes);

// The bytes a send writes for `text` under the serializer `serde`: String (or none) the text as
// it is, Base64 its decoded bytes, Int32 and Int64 the decimal integer big-endian, Float64 the
// number's IEEE 754 double big-endian. Any other serializer (SchemaRegistry included: it needs the
// subject's schema), or a text that is not of its form, fails with kErrNotSerialized.
Result<std::string> SerializeAs(std::string_view serde, std::string_view text);

}  // namespace vorn::kafka::messages
