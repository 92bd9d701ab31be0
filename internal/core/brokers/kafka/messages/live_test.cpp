// The live tail handler on a STOMP server of its own, with no room for a tail: the subscription
// gets its one "topicError" frame before its SUBSCRIBE's RECEIPT, as a tail that fails does.
#include "internal/core/brokers/kafka/messages/live.hpp"

#include <gtest/gtest.h>

#include "internal/common/websocket/server.hpp"
#include "internal/core/brokers/kafka/messages/fake_client_test_support.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "tests/support/stomp_client.hpp"

namespace vorn::kafka::messages {
namespace {

TEST(LiveTailHandlerTest, ASubscriptionWithoutRoomGetsItsTopicErrorBeforeItsReceipt) {
  websocket::Server ws(websocket::ServerOptions{});
  testing::FakeTopic topic;
  LiveTailHandler live(std::make_shared<MessageService>(testing::BrokersOver(&topic), nullptr), &ws,
                       {}, /*max_tails=*/0);
  ASSERT_TRUE(live.Register());
  http::App app;
  app.Use([](http::HandlerFunc next) -> http::HandlerFunc {
    return [next](http::Context& c) {
      c.Set("userId", c.Req().headers.Get("X-User"));
      return next(c);
    };
  });
  app.GET("/streams", [&](http::Context& c) { return ws.HandleWS(c); });
  http::ServerOptions ho;
  ho.port = "0";
  http::Server server(app, ho);
  ASSERT_TRUE(server.Listen());
  server.OnShutdown([&] { ws.Shutdown(); });
  server.Start();

  vorn::testing::StompClient c(server.Port());
  ASSERT_EQ(c.Open().status, 101);
  c.Send("CONNECT", {{"accept-version", "1.2"}});
  auto connected = c.Next();
  ASSERT_TRUE(connected);
  ASSERT_EQ(connected->command, "CONNECTED");
  c.Send("SUBSCRIBE",
         {{"id", "reply"}, {"destination", "/user/queue/live/kafka"}, {"receipt", "r0"}});
  auto subscribed = c.Next();
  ASSERT_TRUE(subscribed);
  ASSERT_EQ(subscribed->command, "RECEIPT");
  c.Send("SEND", {{"destination", kLiveKafkaPath}, {"content-type", "application/json"}},
         R"({"broker":"k","topicName":"t"})");
  auto reply = c.Next();
  ASSERT_TRUE(reply);
  auto v = json::Parse(reply->body);
  ASSERT_TRUE(v && v->Find("topic")) << reply->body;

  c.Send("SUBSCRIBE",
         {{"id", "tail"}, {"destination", v->Find("topic")->text()}, {"receipt", "sub-tail"}});
  auto error = c.Next();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->command, "MESSAGE");
  EXPECT_EQ(error->Header("subscription"), "tail");
  EXPECT_EQ(error->body, R"({"topicError":{"message":"too many live tails"}})");
  auto receipt = c.Next();
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->command, "RECEIPT");
  EXPECT_EQ(receipt->Header("receipt-id"), "sub-tail");
  c.Close();
  (void)server.Shutdown(std::chrono::seconds(5));
}

}  // namespace
}  // namespace vorn::kafka::messages
