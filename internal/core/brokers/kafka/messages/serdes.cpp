#include "internal/core/brokers/kafka/messages/serdes.hpp"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>

#include "internal/core/brokers/kafka/messages/avro.hpp"
#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_time.hpp"

namespace vorn::kafka::messages {
namespace {

std::vector<models::SerdeDescription> Builtins() {
  const std::pair<const char*, const char*> list[] = {{"String", "UTF-8 String"},
                                                      {"Int32", "32-bit Integer"},
                                                      {"Int64", "64-bit Integer"},
                                                      {"Float64", "64-bit Float"},
                                                      {"Base64", "Raw bytes (Base64)"}};
  std::vector<models::SerdeDescription> out;
  for (const auto& [name, description] : list) {
    models::SerdeDescription d;
    d.name = name;
    d.description = description;
    d.preferred = std::string_view(name) == "String";
    out.push_back(std::move(d));
  }
  return out;
}

void AppendSchemaRegistry(const CallContext& ctx, const schemaregistry::Service& sr,
                          std::string_view broker, const std::string& subject,
                          std::vector<models::SerdeDescription>& list) {
  auto latest = sr.LatestSchema(ctx, broker, subject);
  if (!latest || latest->schema.empty() || latest->schema_type == "PROTOBUF") return;
  std::string text = std::move(latest->schema);
  models::SerdeDescription d;
  d.name = "SchemaRegistry";
  d.description = "Kafka Schema Registry";
  d.preferred = false;
  d.schema = std::move(text);
  list.push_back(std::move(d));
}

}  // namespace

namespace {

// The bytes of `v` most significant first.
std::string BigEndian(uint64_t v, int bytes) {
  std::string out(static_cast<size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(v);
  return out;
}

Error NotOfForm(std::string_view serde, std::string_view what, std::string_view text) {
  return Error::WrapWith(kErrNotSerialized,
                         fmt::format("{} serializer takes {}, not {:?}", serde, what, text));
}

}  // namespace

Result<std::string> SerializeAs(std::string_view serde, std::string_view text) {
  if (serde.empty() || serde == "String") return std::string(text);
  if (serde == "Base64") {
    auto bytes = json::DecodeBase64(text);
    if (!bytes) return Fail(NotOfForm(serde, "standard Base64", text));
    return std::move(*bytes);
  }
  const char* end = text.data() + text.size();
  if (serde == "Int32" || serde == "Int64") {
    int64_t n = 0;
    auto r = std::from_chars(text.data(), end, n);
    const bool narrow = serde == "Int32";
    if (r.ec != std::errc() || r.ptr != end ||
        (narrow &&
         (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()))) {
      return Fail(
          NotOfForm(serde, narrow ? "a 32-bit decimal integer" : "a 64-bit decimal integer", text));
    }
    return narrow ? BigEndian(static_cast<uint32_t>(static_cast<int32_t>(n)), 4)
                  : BigEndian(static_cast<uint64_t>(n), 8);
  }
  if (serde == "Float64") {
    double d = 0;
    auto r = std::from_chars(text.data(), end, d);
    if (r.ec != std::errc() || r.ptr != end)
      return Fail(NotOfForm(serde, "a decimal number", text));
    return BigEndian(std::bit_cast<uint64_t>(d), 8);
  }
  return Fail(Error::WrapWith(
      kErrNotSerialized,
      fmt::format("serializer {:?} is not applied by sends: String, Int32, Int64, Float64, Base64 "
                  "or SchemaRegistry",
                  serde)));
}

Result<std::string> SerializeForRegistry(const schemaregistry::SubjectVersion& schema,
                                         std::string_view text, size_t max_bytes) {
  auto refused = [&](std::string_view why) {
    return Error::WrapWith(kErrNotSerialized, fmt::format("{} serializer (schema id {}): {}",
                                                          kSchemaRegistrySerde, schema.id, why));
  };
  if (schema.id < 0 || schema.id > std::numeric_limits<int32_t>::max())
    return Fail(refused("the schema id is out of range"));
  std::string out = std::string(1, '\0') + BigEndian(static_cast<uint64_t>(schema.id), 4);
  if (schema.schema_type == "JSON") {
    if (auto v = json::ParseAnswer(text); !v)
      return Fail(refused(fmt::format("the value is not JSON: {}", v.error().Text())));
    out += text;
  } else if (schema.schema_type.empty() || schema.schema_type == "AVRO") {
    auto encoded =
        AvroEncode(schema.schema, text, max_bytes > out.size() ? max_bytes - out.size() : 0);
    if (!encoded) return Fail(refused(encoded.error().Text()));
    out += *encoded;
  } else {
    return Fail(refused(fmt::format("{} schemas are not applied by sends (Avro and JSON are)",
                                    schema.schema_type)));
  }
  return out;
}

models::TopicSerdeSuggestion GetSerdes(const CallContext& ctx, const BrokerService* brokers,
                                       const schemaregistry::Service* sr, std::string_view broker,
                                       std::string_view topic) {
  std::vector<models::SerdeDescription> key = Builtins(), value = Builtins();
  if (brokers != nullptr && sr != nullptr) {
    auto b = brokers->GetBroker(broker);
    if (b && (*b)->schema_registry_properties && !(*b)->schema_registry_properties->url.empty()) {
      AppendSchemaRegistry(ctx, *sr, broker, fmt::format("{}-key", topic), key);
      AppendSchemaRegistry(ctx, *sr, broker, fmt::format("{}-value", topic), value);
    }
  }
  models::TopicSerdeSuggestion out;
  out.key = std::move(key);
  out.value = std::move(value);
  return out;
}

}  // namespace vorn::kafka::messages
