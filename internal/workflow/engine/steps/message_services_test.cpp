// The send-message and read-message steps over the Kafka message service against the Kafka test
// broker: a template sent once, then found among other records by its header and bound.
#include "internal/workflow/engine/steps/message_services.hpp"

#include <gtest/gtest.h>

#include "internal/platform/json/json_writer.hpp"
#include "internal/workflow/engine/steps/kafka_test_support.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::workflow::engine::steps {
namespace {

namespace tk = vorn::testing::kafka;
using namespace std::chrono_literals;

TEST(MessageServicesKafkaTest, ATemplateSentIsFoundByItsHeaderAndBound) {
  auto cluster = tk::KafkaTestCluster::Start({});
  ASSERT_TRUE(cluster);
  ASSERT_TRUE(cluster->CreateTopic({.name = "orders", .partitions = 2, .replication_factor = 1}));
  MessageServices services;
  services.kafka = testing::LocalKafkaMessages(*cluster);

  TemplateDispatcher send(
      [](const CallContext&, const auto&) { return std::map<std::string, std::string>{}; },
      SendersOver(services));
  auto templ = [](std::string kind, int partition) {
    core::service::templates::TemplateDtoRaw t;
    t.queue.emplace();
    t.queue->broker_type = "KAFKA";
    t.queue->broker_name = "local";
    t.queue->name = "orders";
    t.body = fmt::format(
        R"({{"partition":{},"headers":{{"kind":"{}"}},"content":"{{\"order\":{{\"id\":{},\"kind\":\"{}\"}}}}"}})",
        partition, kind, partition + 10, kind);
    return t;
  };
  auto paid = templ("paid", 1);
  auto other = templ("other", 0);
  ASSERT_TRUE(send.SendFromTemplate({}, &paid));
  ASSERT_TRUE(send.SendFromTemplate({}, &other));  // newer, but not the one looked for

  auto vars = std::make_shared<context::runtime::Store>();
  ReadMessageStep read(ReadSourcesOver(services), vars, 100ms);
  models::ReadMessagePropertiesDto p;
  p.header_regex = R"("kind":"paid")";
  p.binding_rules = R"({"order":{"id":"%{orderId}","kind":"%{kind}"}})";
  p.timeout = 10;
  const std::string doc = R"({"nodes":[{"uuid":"r","type":"READ_MESSAGE","properties":{
    "queueSelector":{"brokerType":"KSQLDB","brokerName":"local","topicName":"orders"}}}]})";
  auto st = read.Execute({}, 4, doc, "r", p);
  ASSERT_TRUE(st) << st.error().Text();
  auto got = vars->GetContextMap(4);
  ASSERT_TRUE(got);
  EXPECT_EQ(json::Serialize(got->at("orderId")), "11");
  EXPECT_EQ(json::Serialize(got->at("kind")), R"("paid")");

  // The cluster's error reaches the step: a topic that does not exist.
  const std::string missing = R"({"nodes":[{"uuid":"r","properties":{
    "queueSelector":{"brokerType":"KAFKA","brokerName":"local","topicName":"nope"}}}]})";
  st = read.Execute({}, 4, missing, "r", p);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text().rfind("READ_MESSAGE r: ", 0), 0u) << st.error().Text();
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
