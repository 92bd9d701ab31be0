#include "internal/core/brokers/rabbitmq/service/message_service.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/rabbitmq/client/stream/amqp10_test_support.hpp"
#include "internal/core/brokers/rabbitmq/handler/handlers.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::rabbitmq {
namespace {

models::RabbitMessage Props(std::map<std::string, std::string> p,
                            std::optional<std::string> mode = std::nullopt) {
  models::RabbitMessage m;
  m.properties = std::move(p);
  if (mode) m.delivery_mode = models::DeliveryMode(*mode);
  return m;
}

TEST(RabbitPublishTest, PropertiesFromTheMessage) {
  struct Case {
    models::RabbitMessage m;
    int priority, delivery_mode;
  } cases[] = {
      {Props({}), 0, 1},
      {Props({}, "PERSISTENT"), 0, 2},
      {Props({{"deliveryMode", "2"}}, "NON_PERSISTENT"), 0, 2},
      {Props({{"priority", "5a"}}), 5, 1},
      {Props({{"priority", "a5"}}), 0, 1},
      {Props({{"priority", "300"}}), 44, 1},
      {Props({{"priority", " -1"}}), 255, 1},
  };
  for (const auto& c : cases) {
    auto p = BuildProperties(c.m, 77);
    EXPECT_EQ(p.priority, c.priority);
    EXPECT_EQ(p.delivery_mode, c.delivery_mode);
    EXPECT_EQ(p.timestamp, 77);
  }
  auto p =
      BuildProperties(Props({{"contentType", "text/plain"}, {"appId", ""}, {"other", "x"}}), 0);
  EXPECT_EQ(p.content_type, "text/plain");
  EXPECT_EQ(p.app_id, "");
}

TEST(RabbitPublishTest, SendBodies) {
  auto three = ParseRabbitMessage(R"({"type":"RABBITMQ","iteration":"3","payload":"x"})");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->iteration, 3);
  // A refusal names the member it could not read.
  auto three_words = ParseRabbitMessage(R"({"type":"RABBITMQ","iteration":"three"})");
  ASSERT_FALSE(three_words);
  EXPECT_NE(three_words.error().Text().find("iteration"), std::string::npos) << three_words.error().Text();
  EXPECT_FALSE(ParseRabbitMessage(R"({"type":"RABBITMQ","iteration":1.5})"));
  EXPECT_FALSE(ParseRabbitMessage(R"([1])"));

  models::RabbitMessage m;
  m.payload = "aGVsbG8=";
  m.payload_encoding = models::PayloadEncoding("BASE64");
  EXPECT_EQ(*PayloadBytes(m), "hello");
  m.payload = "not base64!";
  EXPECT_EQ(PayloadBytes(m).error().Text().rfind("invalid base64 payload: ", 0), 0u);
  m.payload_encoding = models::PayloadEncoding("STRING");
  EXPECT_EQ(*PayloadBytes(m), "not base64!");
}

models::RabbitMessageDto Msg(int64_t id, int64_t seconds, std::string payload = "p") {
  models::RabbitMessageDto m;
  m.id = id;
  m.create_date_time = seconds == 0 ? Time{} : Time::FromUnixSeconds(seconds);
  m.payload_bytes = std::to_string(payload.size());
  m.payload = std::move(payload);
  m.headers.emplace();
  return m;
}

std::vector<int64_t> Ids(const models::RabbitMessagesResponseDto& r) {
  std::vector<int64_t> out;
  for (const auto& m : *r.messages) out.push_back(*m.id);
  return out;
}

TEST(RabbitBrowseTest, OrderAndPages) {
  std::vector<models::RabbitMessageDto> list = {Msg(1, 100), Msg(2, 0), Msg(3, 300), Msg(4, 200)};
  auto newest = PaginateMessages(list, 1, 10, std::nullopt);
  EXPECT_EQ(Ids(newest), (std::vector<int64_t>{3, 4, 1, 2}));  // no timestamp sorts last
  EXPECT_EQ(Ids(PaginateMessages(list, 1, 10, "OLDEST_FIRST")), (std::vector<int64_t>{2, 1, 4, 3}));
  auto second = PaginateMessages(list, 2, 3, "OLDEST_FIRST");
  EXPECT_EQ(Ids(second), (std::vector<int64_t>{3}));
  EXPECT_EQ(second.page_count, 2);
  auto past = PaginateMessages(list, 3, 2, std::nullopt);
  EXPECT_TRUE(past.messages->empty());
  EXPECT_EQ(past.page_count, 2);
  EXPECT_EQ(Ids(PaginateMessages(list, 0, 0, std::nullopt)).size(), 4u);
  EXPECT_EQ(PaginateMessages(list, -1, -1, std::nullopt).page_count, 1);
  auto none = PaginateMessages({}, -1, -1, std::nullopt);
  EXPECT_EQ(none.page_count, 0);
  EXPECT_TRUE(none.messages && none.messages->empty());
  EXPECT_TRUE(PaginateMessages(list, INT64_MAX, INT64_MAX, std::nullopt).messages->empty());
  // Without times, or with the same time, the place in the queue decides.
  const std::vector<models::RabbitMessageDto> untimed = {Msg(1, 0), Msg(2, 0), Msg(3, 0)};
  EXPECT_EQ(Ids(PaginateMessages(untimed, 1, 10, std::nullopt)), (std::vector<int64_t>{3, 2, 1}));
  const std::vector<models::RabbitMessageDto> same = {Msg(1, 50), Msg(2, 50), Msg(3, 40)};
  EXPECT_EQ(Ids(PaginateMessages(same, 1, 10, std::nullopt)), (std::vector<int64_t>{2, 1, 3}));
  EXPECT_EQ(Ids(PaginateMessages(same, 1, 10, "OLDEST_FIRST")), (std::vector<int64_t>{3, 1, 2}));
}

TEST(RabbitBrowseTest, Filter) {
  models::RabbitMessageDto m = Msg(1, 1000, "Hello World");
  (*m.headers)["trace-id"] = {{"value", json::Value::String("abc")}};
  (*m.headers)["n"] = {{"value", json::Value::Int(5)}};
  struct Case {
    ReadFilter f;
    bool passes;
  } cases[] = {
      {{.search = "hello"}, false},
      {{.search = "Hello"}, true},
      {{.search = "nope trace"}, true},
      {{.search = "abc"}, true},
      {{.search = "5"}, false},
      {{.search = "   "}, false},
      {{.from_date = Time::FromUnixSeconds(1000)}, true},
      {{.to_date = Time::FromUnixSeconds(1000)}, true},
      {{.from_date = Time::FromUnixSeconds(1001)}, false},
      {{.from_size = 11}, false},
      {{.from_size = 10}, true},
      {{.to_size = 11}, false},
      {{.to_size = 12}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesFilter(m, c.f), c.passes);
  EXPECT_FALSE(MatchesFilter(Msg(2, 0), ReadFilter{.from_date = Time::FromUnixSeconds(0)}));
}

TEST(RabbitStreamTest, MessagesAndConnections) {
  using namespace stream::testing;
  auto bare = StreamMessageToDto(Data("body"), 4);
  ASSERT_TRUE(bare) << bare.error().Text();
  EXPECT_EQ(bare->routing_key, "");
  EXPECT_TRUE(bare->create_date_time->IsZero());
  EXPECT_TRUE(bare->properties->empty());
  EXPECT_EQ(bare->payload_bytes, "4");
  auto full = StreamMessageToDto(Section(0x73, List({Bin(std::string("\x00\x01", 2)), Null(),
                                                     Str("to"), Null(), Str(""), Str("corr")})) +
                                     Section(0x74, Map({Str("k"), Str("v")})),
                                 1);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->payload, "");
  EXPECT_EQ(full->routing_key, "to");
  EXPECT_EQ(full->properties->at("messageId").at("value").text(), "0x0001");
  EXPECT_EQ(full->properties->at("correlationId").at("value").text(), "corr");
  EXPECT_EQ(full->properties->count("replyTo"), 0u);
  EXPECT_EQ(full->headers->at("k").at("value").text(), "v");
  EXPECT_FALSE(StreamMessageToDto("\x40", 1));
  // A creation time beyond what a date-time text can hold reads as unset, so the page writes.
  auto far =
      StreamMessageToDto(Section(0x73, List({Null(), Null(), Null(), Null(), Null(), Null(), Null(),
                                             Null(), Null(), Stamp(650000000000000000)})),
                         1);
  ASSERT_TRUE(far);
  EXPECT_TRUE(far->create_date_time->IsZero());
  EXPECT_TRUE(json::Encode(*far));
  client::Delivery d;
  d.timestamp = INT64_MAX;
  EXPECT_TRUE(json::Encode(DeliveryToDto(d, 1)));

  RabbitBroker b;
  b.url = "amqps://host.example:5671/vh";
  auto tls = StreamConnectionParams(b, {"u", "p"});
  EXPECT_EQ(tls->port, 5551);
  EXPECT_TRUE(tls->tls);
  EXPECT_EQ(tls->vhost, "vh");
  EXPECT_EQ(tls->username, "u");
  b.url = "host.example:1234";
  b.vhost = "own";
  b.username = "me";
  auto plain = StreamConnectionParams(b, {});
  EXPECT_EQ(plain->port, 5552);
  EXPECT_FALSE(plain->tls);
  EXPECT_EQ(plain->host, "host.example");
  EXPECT_EQ(plain->vhost, "own");
  EXPECT_EQ(plain->password, "");  // no built-in password
  b.url = "h:x";
  EXPECT_EQ(StreamConnectionParams(b, {}).error().Text().rfind("stream connection params: ", 0),
            0u);
}

}  // namespace
}  // namespace vorn::rabbitmq
