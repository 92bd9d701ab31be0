#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/core/brokers/broker_json.hpp"
#include "internal/core/brokers/kind.hpp"

namespace vorn::core::brokers {
namespace {

TEST(BrokerKindsTest, EachKindIsListedOnceAndRoundTripsThroughItsDescriptor) {
  std::vector<std::string> types;
  std::set<const std::type_info*> records;
  for (const KindDescriptor* kind : Kinds()) {
    types.emplace_back(kind->type);
    records.insert(kind->dto_type);
    EXPECT_EQ(FindKind(kind->type), kind);
    auto dto = kind->new_dto();
    EXPECT_EQ(FindKindOf(*dto), kind) << kind->type;

    // A record of the kind reads back from its JSON as the same kind, then maps to a stored
    // broker of the kind and back.
    std::string body = R"({"type":")" + std::string(kind->type) + R"(","name":"x"})";
    auto read = UnmarshalBrokerDTO(body);
    ASSERT_TRUE(read) << read.error().Text();
    EXPECT_EQ(FindKindOf(**read), kind);
    model::Broker stored;
    kind->dto_to_broker(stored, **read);
    EXPECT_EQ(stored.type, kind->type);
    EXPECT_EQ(stored.name, "x");
    EXPECT_EQ(FindKindOf(*kind->broker_to_dto(stored)), kind);
  }
  // In the order start-up registers them.
  EXPECT_EQ(types, (std::vector<std::string>{"KAFKA", "RABBITMQ", "ARTEMIS", "TARANTOOL", "REDIS",
                                             "ETCD", "NATS"}));
  EXPECT_EQ(records.size(), types.size());
  EXPECT_EQ(FindKind("kafka"), nullptr);
  EXPECT_EQ(FindKind(""), nullptr);
}

}  // namespace
}  // namespace vorn::core::brokers
