// The send-message and read-message steps over the kinds they are given: a kind known only to the
// test, sent to and read from through its own parts; and the Kafka message service against the
// Kafka test broker: a template sent once, then found among other records by its header and bound.
#include "internal/workflow/engine/steps/message_services.hpp"

#include <gtest/gtest.h>

#include "internal/platform/json/json_writer.hpp"
#include "internal/workflow/engine/steps/kafka_test_support.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::workflow::engine::steps {
namespace {

namespace tk = vorn::testing::kafka;
using namespace std::chrono_literals;

// A kind given only here: its own send takes the template, its own read offers what was sent, and
// its own selector rule says what its nodes carry.
TEST(MessageServicesTest, AKindGivenOnlyHereIsSentToAndReadFrom) {
  static constexpr core::brokers::SelectorRule kRules[] = {
      {"PIGEON", "pigeon", {"brokerName", "channelName"}}};
  std::vector<std::string> sent;  // "<broker>/<channel>" then the body
  core::brokers::KindSteps parts;
  parts.send = [&](const CallContext&, const core::brokers::TemplateMessage& m) {
    sent.push_back(fmt::format("{}/{}", m.broker, m.name));
    sent.emplace_back(m.body);
    return Status{};
  };
  parts.read = [&](const CallContext&, const json::Value& sel,
                   const ReadQuery&) -> Result<std::vector<Candidate>> {
    std::vector<Candidate> out;
    for (size_t i = 0; i + 1 < sent.size(); i += 2) {
      if (sent[i] == "b/" + core::brokers::SelectorText(sel, "channelName")) {
        out.push_back({Headers{{"from", sent[i]}}, sent[i + 1]});
      }
    }
    return out;
  };
  const MessageServices kinds = {{"PIGEON", kRules, parts}};

  TemplateDispatcher send({}, SendersOver(kinds));
  core::service::templates::TemplateDtoRaw t;
  t.queue.emplace();
  t.queue->broker_type = "PIGEON";
  t.queue->broker_name = "b";
  t.queue->name = "coop";
  t.body = R"({"note":{"n":7}})";
  ASSERT_TRUE(send.SendFromTemplate({}, &t));
  EXPECT_EQ(sent, (std::vector<std::string>{"b/coop", R"({"note":{"n":7}})"}));
  t.queue->broker_type = "KAFKA";  // a kind not given
  EXPECT_EQ(send.SendFromTemplate({}, &t).error().Text(),
            "unsupported broker type for template send: KAFKA");

  auto vars = std::make_shared<context::runtime::Store>();
  ReadMessageStep read(ReadSourcesOver(kinds), vars, 10ms);
  models::ReadMessagePropertiesDto p;
  p.header_regex = R"("from":"b/coop")";
  p.binding_rules = R"({"note":{"n":"%{n}"}})";
  p.timeout = 10;
  auto doc = [](std::string_view selector) {
    return R"({"nodes":[{"uuid":"r","properties":{"queueSelector":)" + std::string(selector) +
           "}}]}";
  };
  auto st = read.Execute(
      {}, 3, doc(R"({"brokerType":"PIGEON","brokerName":"b","channelName":"coop"})"), "r", p);
  ASSERT_TRUE(st) << st.error().Text();
  auto got = vars->GetContextMap(3);
  ASSERT_TRUE(got);
  EXPECT_EQ(json::Serialize(got->at("n")), "7");

  const struct {
    std::string selector, want;
  } refusals[] = {
      {R"({"brokerType":"PIGEON","brokerName":"b"})",
       "READ_MESSAGE r: pigeon: brokerName and channelName required"},
      {R"({"brokerType":"PIGEON","brokerName":"b","channelName":5})",
       "READ_MESSAGE r: pigeon selector: channelName is not a text"},
      {R"({"brokerType":"KAFKA","brokerName":"b","topicName":"t"})",
       R"(READ_MESSAGE r: broker "KAFKA" is not supported or service is nil)"},
  };
  for (const auto& c : refusals) {
    st = read.Execute({}, 3, doc(c.selector), "r", p);
    ASSERT_FALSE(st.has_value()) << c.selector;
    EXPECT_EQ(st.error().Text(), c.want);
  }
}

TEST(MessageServicesKafkaTest, ATemplateSentIsFoundByItsHeaderAndBound) {
  auto cluster = tk::KafkaTestCluster::Start({});
  ASSERT_TRUE(cluster);
  ASSERT_TRUE(cluster->CreateTopic({.name = "orders", .partitions = 2, .replication_factor = 1}));
  MessageServices services;
  services.push_back(testing::LocalKafka(*cluster));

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
