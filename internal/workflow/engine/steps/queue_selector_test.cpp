/*
 * Checks the selector functions in two tables, without a broker. The first finds nodes by uuid in
 * a small document; the second passes each selector through ParseBrokerType and then
 * CheckSelector, as the read step does. Errors are compared by their full text, so a changed
 * wording fails here.
 */
#include "internal/workflow/engine/steps/queue_selector.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kind.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::workflow::engine::steps {
namespace {

// Uuid "a" appears twice, first with null properties, so finding its selector shows that the
// unusable node is skipped. Node "inner" can be reached only through the children of "sub", and
// "b" has properties but no selector.
constexpr std::string_view kDoc = R"({
  "nodes": [
    {"uuid": "a", "properties": null},
    {"uuid": "a", "properties": {"queueSelector": {"brokerType": "KAFKA", "brokerName": "k"}}},
    {"uuid": "b", "properties": {"timeout": 3}},
    {"uuid": "sub", "properties": {}, "children": [
      {"uuid": "inner", "properties": {"queueSelector": {"brokerType": "NATS"}}}
    ]}
  ]
})";

// Covers both outcomes in one table: ok tells whether want is the selector or the error text. The
// selector is compared as serialized text, which also shows that its members keep the order of the
// document.
TEST(QueueSelectorTest, FoundByNodeUuid) {
  struct Case {
    std::string_view doc;
    const char* uuid;
    const char* want;  // the selector's JSON, or the error
    bool ok;
  } cases[] = {
      {kDoc, "a", R"({"brokerType":"KAFKA","brokerName":"k"})", true},
      {kDoc, "inner", R"({"brokerType":"NATS"})", true},
      {kDoc, "b", "queueSelector is missing", false},
      {kDoc, "zz", "node \"zz\" not found in BPMN", false},
      {kDoc, "", "node uuid is empty", false},
      {R"({"nodes": 5})", "a", "nodes is not a JSON list", false},
      {R"([])", "a", "scenario document is not a JSON object", false},
      {R"({"nodes": [{"uuid": "a", "properties": "x"}]})", "a",
       "node properties are not a JSON object", false},
  };
  for (const auto& c : cases) {
    auto got = QueueSelectorFromBpmn(c.doc, c.uuid);
    ASSERT_EQ(got.has_value(), c.ok) << c.uuid;
    EXPECT_EQ(got ? json::Serialize(*got) : got.error().Text(), c.want) << c.uuid;
  }
  // Only the failure is checked for a cut-off document, since its text comes from the JSON reader.
  EXPECT_FALSE(QueueSelectorFromBpmn("{", "a").has_value());
}

// The selector rules of this build's kinds.
ReadSources BuildKinds() {
  ReadSources out;
  for (const core::brokers::KindDescriptor* kind : core::brokers::Kinds()) {
    // No read is needed, because CheckSelector looks only at the rules.
    for (const auto& rule : kind->read_selectors) out[std::string(rule.type)] = {rule, nullptr};
  }
  return out;
}

// Each row gives the type or the error of ParseBrokerType, then the result of CheckSelector. An
// empty topicName counts as missing, while a queueName of 7 fails earlier as not a text. Types are
// matched by exact case, so "kafka" finds no rule although "KAFKA" does.
TEST(QueueSelectorTest, KindAndRequiredMembers) {
  struct Case {
    const char* selector;
    const char* type_or_error;
    const char* check;  // nullptr: passes
  } cases[] = {
      {R"({"brokerType":"KAFKA","brokerName":"k","topicName":"t"})", "KAFKA", nullptr},
      {R"({"brokerType":"KAFKA","brokerName":"k"})", "KAFKA",
       "kafka: brokerName and topicName required"},
      {R"({"brokerType":"KSQLDB","brokerName":"k","topicName":""})", "KSQLDB",
       "ksqldb: brokerName and topicName required"},
      {R"({"brokerType":"RABBITMQ","brokerName":"r","queueName":7})", "RABBITMQ",
       "rabbit selector: queueName is not a text"},
      {R"({"brokerType":"REDIS","brokerName":"r","streamName":"s"})", "REDIS",
       "redis: brokerName, streamName and groupName required"},
      {R"({"brokerType":"NATS","brokerName":"n","streamName":"s"})", "NATS", nullptr},
      {R"({"brokerType":"NATS","brokerName":"n"})", "NATS",
       "nats: brokerName and streamName required"},
      {R"({"brokerType":"RABBITMQ","queueName":"q"})", "RABBITMQ",
       "rabbitmq: brokerName and queueName required"},
      {R"({"brokerType":"ARTEMIS","brokerName":"a","queueName":"q"})", "ARTEMIS",
       "artemis: brokerName, addressName and queueName required"},
      {R"({"brokerType":"TARANTOOL","brokerName":"t","spaceName":"s"})", "TARANTOOL", nullptr},
      {R"({"brokerType":"TARANTOOL","brokerName":"t"})", "TARANTOOL",
       "tarantool: brokerName and spaceName required"},
      {R"({"brokerType":"ETCD","brokerName":"e"})", "ETCD", "broker \"ETCD\" is not supported"},
      {R"({"brokerType":"kafka","brokerName":"k","topicName":"t"})", "kafka",
       "broker \"kafka\" is not supported"},
      {R"({"brokerName":"k"})", "queueSelector.brokerType is empty", nullptr},
      {R"({"brokerType":""})", "queueSelector.brokerType is empty", nullptr},
      {R"({"brokerType":1})", "queueSelector: brokerType is not a text", nullptr},
      {R"("KAFKA")", "queueSelector: not a JSON object", nullptr},
  };
  for (const auto& c : cases) {
    auto sel = json::Parse(c.selector);
    ASSERT_TRUE(sel.has_value());
    auto type = ParseBrokerType(*sel);
    EXPECT_EQ(type ? *type : type.error().Text(), c.type_or_error) << c.selector;
    // Rows that fail here hold their error in type_or_error; their null check is not a pass and is
    // never looked at.
    if (!type) continue;
    auto st = CheckSelector(BuildKinds(), *type, *sel);
    if (c.check == nullptr) {
      EXPECT_TRUE(st.has_value()) << c.selector << ": " << st.error().Text();
    } else {
      ASSERT_FALSE(st.has_value()) << c.selector;
      EXPECT_EQ(st.error().Text(), c.check);
    }
  }
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
