// Test support: the base of a suite of Kafka route tests. Once for the suite, a Kafka test
// cluster and the running backend, with the cluster registered through the management routes as
// one Kafka broker; each suite (the template's argument) has its own.
//
//   class KafkaThingsTest : public KafkaBackendTest<KafkaThingsTest> {
//    protected:
//     static void SetUpTestSuite() {
//       StartKafkaBackend(VORN_BINARY, "things");
//       ASSERT_TRUE(cluster_->CreateTopic({.name = "orders"}));
//     }
//   };
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/support/backend.hpp"

namespace vorn::testing {

template <class Suite>
class KafkaBackendTest : public ::testing::Test {
 protected:
  // A cluster of `brokers` brokers, the backend `binary`, and the cluster registered as the Kafka
  // broker `name` (its registration's answer in `registered_`).
  static void StartKafkaBackend(const std::string& binary, const std::string& name,
                                int brokers = 1) {
    kafka::ClusterOptions o;
    o.brokers = brokers;
    std::string error;
    cluster_ = kafka::KafkaTestCluster::Start(o, &error);
    ASSERT_TRUE(cluster_) << error;
    backend_ = std::make_unique<Backend>(binary);
    ASSERT_TRUE(backend_->Start()) << backend_->Err();
    auto added = Call("POST", "/core/brokers/management",
                      R"({"type":"KAFKA","name":")" + name + R"(","bootstrapServers":")" +
                          cluster_->Bootstrap() + R"("})");
    ASSERT_EQ(added.status, 201) << added.body;
    registered_ = added.body;
  }

  static void TearDownTestSuite() {
    if (backend_) EXPECT_EQ(backend_->Stop(), 0);
    backend_.reset();
    cluster_.reset();
  }

  // A request to the backend; an empty answer when it did not answer.
  static HttpAnswer Call(const std::string& method, const std::string& target,
                         const std::string& body = "",
                         std::vector<std::string> headers = {"Content-Type: application/json"}) {
    auto a = HttpRequest(backend_->Port(), method, target, body, headers);
    return a ? *a : HttpAnswer{};
  }

  static inline std::unique_ptr<kafka::KafkaTestCluster> cluster_;
  static inline std::unique_ptr<Backend> backend_;
  static inline std::string registered_;
};

}  // namespace vorn::testing
