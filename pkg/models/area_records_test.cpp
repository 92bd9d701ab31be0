// Plain records of the areas: member order, required members, number forms and the decoding
// failures that the request binding reports.
#include <gtest/gtest.h>

#include "internal/platform/json/json_time.hpp"
#include "pkg/models/model_test_util.hpp"
#include "pkg/models/models.hpp"

namespace vorn::models {
namespace {

using testing::Decode;
using testing::Encode;
using testing::ErrorText;

// A required member is written with its zero value when nothing has set it, while an unset
// optional one is left out. Decoding does not insist on required members either: `{"topic":"t"}`
// is accepted and gains partition 0 and an empty type when written.
TEST(AreaRecordsTest, RequiredMembersAreAlwaysWritten) {
  EXPECT_EQ(Encode(KafkaMessage()), R"({"partition":0,"type":""})");
  EXPECT_EQ(Encode(Decode<KafkaMessage>(R"({"topic":"t"})")),
            R"({"partition":0,"topic":"t","type":""})");
  EXPECT_EQ(
      Encode(NotificationPushPayload()),
      R"({"messageArgs":{},"notificationId":0,"notificationSubType":"","notificationType":"",)"
      R"("sender":""})");
  EXPECT_EQ(Encode(Partition()), R"({"offsetMax":0,"offsetMin":0,"partition":0})");
  EXPECT_EQ(Encode(EtcdRoleAccess()), R"({"key":"","permission":""})");
  WebSocketNotificationDto w;
  w.type = WebSocketEventType::kBrokerStatus;
  // The fraction and the +03:00 offset must come back as they were read, so the time is not
  // converted to UTC. The payload is built with "b" before "a" and is written with sorted keys.
  w.timestamp = *json::ParseDateTime("2024-05-06T07:08:09.25+03:00");
  w.payload = json::Value::MakeObject({{"b", json::Value::Int(1)}, {"a", json::Value()}});
  EXPECT_EQ(Encode(w), R"({"payload":{"a":null,"b":1},"timestamp":"2024-05-06T07:08:09.25+03:00",)"
                       R"("type":"BROKER_STATUS"})");
}

// `emplace()` makes a member present but empty, which is written as `[]` or `{}`, and `false` is
// written too. Presence decides, not the value, so a record with nothing set becomes `{}`.
TEST(AreaRecordsTest, OptionalMembersWrittenWhenSetEvenIfEmpty) {
  UserSettings s;
  s.brokers_order.emplace();
  s.lang = Lang::kSystem;
  s.lock = false;
  s.search_settings.emplace();
  s.table_settings.emplace();
  s.theme = Theme::kSystem;
  EXPECT_EQ(
      Encode(s),
      R"({"brokersOrder":[],"lang":"SYSTEM","lock":false,"searchSettings":{},"tableSettings":[],)"
      R"("theme":"SYSTEM"})");
  EXPECT_EQ(Encode(UserSettings()), "{}");
  // "THEME" fills `theme` because plain records ignore letter case in keys. Writing uses the
  // declared spelling, in sorted order, at each nesting level.
  auto back = Decode<UserSettings>(
      R"({"THEME":"DARK","tableSettings":[{"type":"X","columns":[{"name":"a"}]}]})");
  EXPECT_EQ(back.theme, "DARK");
  EXPECT_EQ(Encode(back),
            R"({"tableSettings":[{"columns":[{"name":"a"}],"type":"X"}],"theme":"DARK"})");
}

TEST(AreaRecordsTest, NumberForms) {
  KafkaNode n;
  n.id = 1;
  n.bytes_in_per_sec = 3.0f;
  n.bytes_out_per_sec = 0.1f;
  EXPECT_EQ(Encode(n), R"({"bytesInPerSec":3,"bytesOutPerSec":0.1,"id":1})");
  auto d = Decode<KafkaNode>(R"({"id":2,"bytesInPerSec":1e3,"port":9092})");
  EXPECT_EQ(d.bytes_in_per_sec, 1000.0f);
  EXPECT_EQ(Encode(d), R"({"bytesInPerSec":1000,"id":2,"port":9092})");
  // This record's JSON keys are in snake case, unlike the camel case keys of the other records
  // here.
  KafkaConnectorPluginConfigDefinitionGroup g;
  g.default_value = "x";
  g.display_name = "y";
  EXPECT_EQ(Encode(g), R"({"default_value":"x","display_name":"y"})");
  // `value` takes any JSON and keeps the number's text, so 1.50 does not shrink to 1.5.
  auto r = Decode<RedisValueDto>(R"({"key":"k","value":["a",{"b":1.50}]})");
  EXPECT_EQ(Encode(r), R"({"key":"k","value":["a",{"b":1.50}]})");
}

// The issue record carries in separate fields what the error text says in one sentence, so the
// binding need not parse the text. At the top level the field is empty, and offset 1 is the
// position just after the opening bracket.
TEST(AreaRecordsTest, TypeMismatchDetailsForTheBinding) {
  ScenariosChart1RequestDto chart;
  json::ReadIssue issue;
  Status s = json::Decode("[1]", chart, &issue);
  EXPECT_EQ(ErrorText(s),
            "json: cannot unmarshal array into Go value of type models.ScenariosChart1RequestDto");
  EXPECT_EQ(issue.kind, json::ReadIssue::Kind::kType);
  EXPECT_EQ(issue.expected, "models.ScenariosChart1RequestDto");
  EXPECT_EQ(issue.got, "array");
  EXPECT_EQ(issue.field, "");
  EXPECT_EQ(issue.offset, 1);

  // The message names the innermost record, BpmnNodeDto, but gives the path from the root, without
  // array indexes. Offset 60 is the number of bytes up to and including the mismatching `"x"`; the
  // space after the first comma counts as well.
  ScenarioDto sc;
  s = json::Decode(R"({"name":"n", "schema":{"nodes":[{"uuid":"u","iterations":"x"}]}})", sc,
                   &issue);
  EXPECT_EQ(
      ErrorText(s),
      "json: cannot unmarshal string into Go struct field BpmnNodeDto.schema.nodes.iterations "
      "of type int64");
  EXPECT_EQ(issue.field, "schema.nodes.iterations");
  EXPECT_EQ(issue.offset, 60);
  EXPECT_EQ(sc.name, "n");
  EXPECT_EQ((*sc.schema->nodes)[0].uuid, "u") << "decoding goes on past a mismatch";

  // A plain vector is no model with a name of its own, so the caller supplies the type name to
  // report.
  std::vector<std::string> order;
  s = json::Decode(R"({"a":1})", order, "[]string", &issue);
  EXPECT_EQ(issue.expected, "[]string");
  EXPECT_EQ(issue.got, "object");

  // Text that stops too early is reported as a kind of its own, apart from a wrong character. In
  // the second text the unexpected quote is the ninth byte, so the offset counts that byte too.
  BrokerDto b;
  s = json::Decode(R"({"name":"x",)", b, &issue);
  EXPECT_EQ(issue.kind, json::ReadIssue::Kind::kEndOfInput);
  s = json::Decode(R"({"name" "x"})", b, &issue);
  EXPECT_EQ(issue.kind, json::ReadIssue::Kind::kSyntax);
  EXPECT_EQ(issue.offset, 9);
  EXPECT_EQ(issue.message, "invalid character '\"' after object key");
}

// A node's properties are held as JSON that can be viewed as a concrete type on request. The typed
// read leaves the node unchanged, so encoding afterwards still gives all the properties, with
// sorted keys. Children are nodes themselves and go through the same path.
TEST(AreaRecordsTest, NodesKeepTheirPropertiesWhole) {
  const char* doc = R"({"nodes":[{"uuid":"a","type":"READ_MESSAGE","position":{"y":2,"x":1.5},)"
                    R"("properties":{"type":"READ_MESSAGE","queueSelector":{"brokerType":"KAFKA",)"
                    R"("topicName":"t"}},)"
                    R"("children":[{"uuid":"b","type":"START"}]}]})";
  auto p = Decode<BpmnProcessDto>(doc);
  ASSERT_TRUE(p.nodes);
  const BpmnNodeDto& node = (*p.nodes)[0];
  auto read = node.properties->AsReadMessagePropertiesDto();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->queue_selector->broker_type, "KAFKA");
  EXPECT_EQ(Encode(p),
            R"({"nodes":[{"children":[{"type":"START","uuid":"b"}],"position":{"x":1.5,"y":2},)"
            R"("properties":{"queueSelector":{"brokerType":"KAFKA","topicName":"t"},)"
            R"("type":"READ_MESSAGE"},)"
            R"("type":"READ_MESSAGE","uuid":"a"}]})");
}

}  // namespace
}  // namespace vorn::models
