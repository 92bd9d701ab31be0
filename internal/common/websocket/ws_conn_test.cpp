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
  enum What { kMessage, kReply, kOffer };  // Send of a droppable frame, of a reply; Offer
  struct Case {
    const char* name;
    std::vector<std::pair<What, Q>> steps;  // what is queued and the answer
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
      // An offer is taken only within the bound, whatever fills the queue.
      {"offers up to the bound",
       {{kOffer, Q::kYes}, {kOffer, Q::kYes}, {kOffer, Q::kYes}, {kOffer, Q::kYes},
        {kOffer, Q::kFull}, {kOffer, Q::kFull}}},
      {"an offer to a queue full of messages and replies",
       {{kMessage, Q::kYes}, {kReply, Q::kYes}, {kOffer, Q::kYes}, {kMessage, Q::kYes},
        {kOffer, Q::kFull}, {kMessage, Q::kDroppedOldest}, {kOffer, Q::kFull}}},
      // Offered frames are never dropped: a reply past them drops nothing, a message drops itself.
      {"a reply to a queue full of offers",
       {{kOffer, Q::kYes}, {kOffer, Q::kYes}, {kOffer, Q::kYes}, {kOffer, Q::kYes},
        {kReply, Q::kYes}, {kMessage, Q::kDroppedOldest}, {kReply, Q::kDroppedOldest}}},
  };
  ServerOptions o;
  o.outgoing_queue = 4;
  for (const auto& c : cases) {
    // The loop never runs: the handshake never completes, so nothing is written and every frame
    // stays queued.
    asio::io_context ioc;
    auto conn = Unaccepted(ioc, o);
    // An offer's frame is made only when the queue takes it.
    size_t built = 0, offers_taken = 0;
    auto frame = [&] {
      ++built;
      return std::string("frame");
    };
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const What what = c.steps[i].first;
      EXPECT_EQ(what == kOffer ? conn->Offer(frame) : conn->Send("frame", what == kMessage),
                c.steps[i].second)
          << c.name << ", step " << i;
      if (what == kOffer && c.steps[i].second == Q::kYes) ++offers_taken;
    }
    EXPECT_EQ(built, offers_taken) << c.name;
  }

  // A closed queue, and a cut connection, take nothing more at once.
  for (bool cut : {false, true}) {
    asio::io_context ioc;
    auto conn = Unaccepted(ioc, o);
    EXPECT_EQ(conn->Send("frame", true), Q::kYes);
    if (cut) {
      conn->Cut();
    } else {
      conn->CloseQueue();
    }
    EXPECT_EQ(conn->Send("frame", true), Q::kClosed) << cut;
    EXPECT_EQ(conn->Send("frame", false), Q::kClosed) << cut;
    EXPECT_EQ(conn->Offer([] { return std::string("frame"); }), Q::kClosed) << cut;
  }
}

}  // namespace
}  // namespace vorn::websocket
