// The serializer suggestions: the built-ins, a Schema Registry entry only for the subject that
// has a latest schema, and the built-ins alone when the registry is missing or unreachable.
#include "internal/core/brokers/kafka/messages/serdes.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/schemaregistry/fake_registry_test_support.hpp"
#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"

namespace vorn::kafka::messages {
namespace {

std::string Names(const std::optional<std::vector<models::SerdeDescription>>& list) {
  std::string out;
  for (const auto& d : list.value_or(std::vector<models::SerdeDescription>{})) {
    out += d.name.value_or("?") + (d.preferred.value_or(false) ? "*" : "") +
           (d.schema ? "=" + *d.schema : "") + ",";
  }
  return out;
}

TEST(SerdesTest, SchemaRegistryEntryForTheSubjectWithASchema) {
  testing::FakeRegistry reg;
  reg.Add("orders-value", R"({"type":"string"})");
  auto store = std::make_shared<KafkaBrokerStorage>();
  KafkaBroker with;
  with.name = "k";
  with.schema_registry_properties = KafkaSchemaRegistryProperties{};
  with.schema_registry_properties->url = reg.URL();
  KafkaBroker down = with;
  down.name = "down";
  down.schema_registry_properties->url = "http://127.0.0.1:1";
  KafkaBroker bare;
  bare.name = "bare";
  store->UpdateBrokers({with, down, bare});
  auto brokers = std::make_shared<BrokerService>(store, nullptr);
  testing::CapturedLog log;
  schemaregistry::Service sr(brokers, log.Logger());

  const std::string builtins = "String*,Int32,Int64,Float64,Base64,";
  auto got = GetSerdes({}, brokers.get(), &sr, "k", "orders");
  EXPECT_EQ(Names(got.key), builtins);
  EXPECT_EQ(Names(got.value), builtins + R"(SchemaRegistry={"type":"string"},)");
  for (const char* broker : {"down", "bare", "unknown"}) {
    auto plain = GetSerdes({}, brokers.get(), &sr, broker, "orders");
    EXPECT_EQ(Names(plain.key), builtins) << broker;
    EXPECT_EQ(Names(plain.value), builtins) << broker;
  }
  EXPECT_EQ(Names(GetSerdes({}, nullptr, nullptr, "k", "orders").value), builtins);
}

}  // namespace
}  // namespace vorn::kafka::messages
