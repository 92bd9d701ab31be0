// The outgoing queue's bound, seen from the producers.
#include "internal/common/websocket/ws_conn.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "internal/common/websocket/server.hpp"
#include "internal/platform/http/upgrade.hpp"

namespace vorn::websocket {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Q = WsConn::Queued;

std::unique_ptr<WsConn> Unaccepted(asio::io_context& ioc, const ServerOptions& o) {
  auto up = std::make_unique<http::UpgradedConnection>(
      beast::tcp_stream(asio::make_strand(ioc)), beast::flat_buffer{},
      beast::http::request<beast::http::string_body>{});
  return std::make_unique<WsConn>(std::move(up), o, "", [] {});
}

TEST(WsConnTest, AFullQueueDropsItsOldestMessageAndNeverAReply) {
  constexpr bool kMessage = true, kReply = false;
  struct Case {
    const char* name;
    std::vector<std::pair<bool, Q>> steps;  // what is sent (droppable or not) and the answer
  };
  const Case cases[] = {
      {"messages only",
       {{kMessage, Q::kYes}, {kMessage, Q::kYes}, {kMessage, Q::kYes}, {kMessage, Q::kYes},
        {kMessage, Q::kDroppedOldest}, {kMessage, Q::kDroppedOldest}}},
      {"a queue of replies takes nothing more",
       {{kReply, Q::kYes}, {kReply, Q::kYes}, {kReply, Q::kYes}, {kReply, Q::kYes},
        {kMessage, Q::kDropped}, {kReply, Q::kDropped}}},
      // Replies push the messages out one by one until only replies are left.
      {"replies and messages",
       {{kReply, Q::kYes}, {kReply, Q::kYes}, {kMessage, Q::kYes}, {kMessage, Q::kYes},
        {kReply, Q::kDroppedOldest}, {kMessage, Q::kDroppedOldest}, {kReply, Q::kDroppedOldest},
        {kMessage, Q::kDropped}, {kReply, Q::kDropped}}},
  };
  ServerOptions o;
  o.outgoing_queue = 4;
  for (const auto& c : cases) {
    // The loop never runs: the handshake never completes, so nothing is written and every frame
    // stays queued.
    asio::io_context ioc;
    auto conn = Unaccepted(ioc, o);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(conn->Send("frame", c.steps[i].first), c.steps[i].second) << c.name << ", step " << i;
    }
  }

  // A closed queue, and a cut connection, take nothing more at once.
  for (bool cut : {false, true}) {
    asio::io_context ioc;
    auto conn = Unaccepted(ioc, o);
    EXPECT_EQ(conn->Send("frame", kMessage), Q::kYes);
    if (cut) {
      conn->Cut();
    } else {
      conn->CloseQueue();
    }
    EXPECT_EQ(conn->Send("frame", kMessage), Q::kClosed) << cut;
    EXPECT_EQ(conn->Send("frame", kReply), Q::kClosed) << cut;
  }
}

}  // namespace
}  // namespace vorn::websocket
