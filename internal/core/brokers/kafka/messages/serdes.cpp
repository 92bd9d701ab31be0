#include "internal/core/brokers/kafka/messages/serdes.hpp"

#include <fmt/format.h>

#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"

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
  auto [text, found] = sr.LatestSchemaText(ctx, broker, subject);
  if (!found || text.empty()) return;
  models::SerdeDescription d;
  d.name = "SchemaRegistry";
  d.description = "Kafka Schema Registry";
  d.preferred = false;
  d.schema = std::move(text);
  list.push_back(std::move(d));
}

}  // namespace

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
