#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "internal/core/brokers/broker_json.hpp"
#include "internal/core/brokers/kind.hpp"
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"
#include "internal/core/service/brokers/brokers_test_support.hpp"
#include "internal/core/service/brokers/statistics.hpp"
#include "pkg/context/api/records.hpp"
#include "pkg/models/enums.gen.hpp"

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

// The broker types of the API (and of the run-context API, which takes the same values) name every
// kind and every type a kind's reads take; a kind that is read builds its part of the steps.
TEST(BrokerKindsTest, TheApiNamesEveryKindAndEveryTypeItIsReadAs) {
  EXPECT_TRUE(std::equal(contextapi::BrokerType::kValues.begin(),
                         contextapi::BrokerType::kValues.end(), models::BrokerType::kValues.begin(),
                         models::BrokerType::kValues.end()));
  for (const KindDescriptor* kind : Kinds()) {
    EXPECT_TRUE(models::BrokerType::IsValid(kind->type)) << kind->type;
    for (const SelectorRule& rule : kind->read_selectors) {
      EXPECT_TRUE(contextapi::BrokerType::IsValid(rule.type)) << rule.type;
      EXPECT_FALSE(rule.required.empty()) << rule.type;
      EXPECT_NE(kind->new_steps, nullptr) << kind->type;
    }
  }
}

// Each kind's descriptor carries its factories, steps and area: a kind whose context initializer
// builds its adapter and probe has neither without that initializer; the others build both for
// their own kind.
TEST(BrokerKindsTest, EachKindBuildsItsAdapterAndProbeOrLeavesThemToItsInitializer) {
  struct Case {
    std::string_view type;
    bool from_initializer;
    bool read;
  };
  const Case cases[] = {
      {"KAFKA", false, true},     {"RABBITMQ", false, true}, {"ARTEMIS", false, true},
      {"TARANTOOL", false, true}, {"REDIS", true, true},     {"ETCD", true, false},
      {"NATS", false, true},
  };
  ASSERT_EQ(Kinds().size(), std::size(cases));
  // Static: a kind's shared broker service keeps the first logger it is given.
  static log::Logger logger(log::Level::kError, log::Logger::Format::kConsole,
                            std::make_shared<testing::CaptureSink>());
  std::stop_source stop;
  const KindContext ctx{&logger, stop.get_token(), {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const KindDescriptor* kind = FindKind(c.type);
    ASSERT_NE(kind, nullptr);
    ASSERT_TRUE(kind->new_adapter && kind->new_statistic_builder);
    auto adapter = kind->new_adapter(ctx);
    auto probe = kind->new_statistic_builder(ctx);
    if (c.from_initializer) {
      EXPECT_EQ(adapter, nullptr);
      EXPECT_EQ(probe, nullptr);
    } else {
      ASSERT_NE(adapter, nullptr);
      ASSERT_NE(probe, nullptr);
      EXPECT_EQ(adapter->GetBrokerType(), c.type);
      EXPECT_EQ(probe->GetBrokerType(), c.type);
    }
    EXPECT_EQ(!kind->read_selectors.empty(), c.read);
    EXPECT_EQ(kind->new_steps != nullptr, c.read);
    ASSERT_NE(kind->new_area, nullptr);
    EXPECT_NE(kind->new_area(), nullptr);
  }
  stop.request_stop();
}

// An area of routes only installs them at RegisterRoutes and names itself in a failure; its other
// steps do nothing.
TEST(RoutesAreaTest, InstallsAtRegisterRoutesAndNamesItsFailure) {
  struct Case {
    RoutesArea::Install install;
    std::string error;  // empty: installed
  };
  const Case cases[] = {
      {[](const AreaContext&) -> Status { return {}; }, ""},
      {[](const AreaContext&) -> Status { return Fail("no adapter"); }, "x area: no adapter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    RoutesArea area("x area", c.install);
    const AreaContext ctx;
    EXPECT_EQ(area.NewInitializer(ctx), nullptr);
    EXPECT_TRUE(area.OnAccount(ctx));
    EXPECT_TRUE(area.OnBrokers(ctx));
    Status st = area.RegisterRoutes(ctx);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace vorn::core::brokers
