#include "internal/core/brokers/rabbitmq/client/amqp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "internal/platform/base/answer_limits.hpp"
#include "tests/support/hostile_server.hpp"

namespace vorn::rabbitmq::client {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostilePeer;
using vorn::testing::HostileServer;

std::string Be(uint64_t v, int bytes) { return vorn::testing::BigEndian(v, bytes); }
std::string Short(const std::string& s) { return Be(s.size(), 1) + s; }
std::string Long(const std::string& s) { return Be(s.size(), 4) + s; }

std::string Frame(uint8_t type, uint16_t channel, const std::string& payload) {
  return Be(type, 1) + Be(channel, 2) + Be(payload.size(), 4) + payload + "\xce";
}
std::string Method(uint16_t channel, uint16_t cls, uint16_t id, const std::string& args = "") {
  return Frame(1, channel, Be(cls, 2) + Be(id, 2) + args);
}
// A basic.deliver on channel 1 and the content header announcing `size` bytes of body.
std::string Deliver() {
  return Method(1, 60, 60, Short("tag") + Be(1, 8) + Be(0, 1) + Short("ex") + Short("key"));
}
std::string Header(uint64_t size) {
  return Frame(2, 1, Be(60, 2) + Be(0, 2) + Be(size, 8) + Be(0, 2));
}
std::string Body(const std::string& part) { return Frame(3, 1, part); }

// Answers the handshake, the channel, qos and consume like a broker, then runs `deliver`.
HostileServer::Script Broker(std::function<void(HostilePeer&)> deliver) {
  return [deliver](HostilePeer& p) {
    std::string buf = p.Read(8);
    if (buf.size() < 8 ||
        !p.Send(Method(0, 10, 10,
                       std::string("\x00\x09", 2) + Be(0, 4) + Long("PLAIN") + Long("en_US")))) {
      return;
    }
    buf.erase(0, 8);
    auto num = [&buf](size_t at, int bytes) {
      uint32_t v = 0;
      for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(buf[at + i]);
      return v;
    };
    while (true) {
      // A frame: type, channel, size, payload and the end byte.
      while (buf.size() < 7 || buf.size() < 8 + num(3, 4)) {
        std::string more = p.Read(1, 200ms);
        if (more.empty() && !p.Pause(1ms)) return;
        buf += more;
      }
      const uint32_t size = num(3, 4);
      const auto channel = static_cast<uint16_t>(num(1, 2));
      const uint32_t id = size >= 4 ? num(7, 4) : 0;
      buf.erase(0, 8 + size);
      bool ok = true;
      switch (id) {
        case 0x000A000B:  // connection.start-ok
          ok = p.Send(Method(0, 10, 30, Be(0, 2) + Be(131072, 4) + Be(0, 2)));
          break;
        case 0x000A0028:  // connection.open
          ok = p.Send(Method(0, 10, 41, Short("")));
          break;
        case 0x0014000A:  // channel.open
          ok = p.Send(Method(channel, 20, 11, Long("")));
          break;
        case 0x003C000A:  // basic.qos
          ok = p.Send(Method(channel, 60, 11));
          break;
        case 0x003C0014:  // basic.consume
          if (p.Send(Method(channel, 60, 21, Short("tag")))) deliver(p);
          return;
        default:
          break;
      }
      if (!ok) return;
    }
  };
}

TEST(AmqpHostileServerTest, DeliveriesOverTheBoundsWrongOrSlowFailInTimeAndMemory) {
  const size_t kMiB = size_t{1} << 20;
  struct Case {
    std::string name;
    std::function<void(HostilePeer&)> deliver;
    std::string error;
    std::chrono::milliseconds within;
  };
  const Case cases[] = {
      {"a body announced as 1 TiB",
       [](HostilePeer& p) {
         if (p.Send(Deliver() + Header(uint64_t{1} << 40)))
           p.SendForever(Body(std::string(100000, 'b')));
       },
       "amqp: a message body of 1099511627776 bytes is over the limit of 67108864 bytes", 1000ms},
      {"a body of 60 MiB dripping a frame every 300 ms",
       [](HostilePeer& p) {
         if (!p.Send(Deliver() + Header(60 * (uint64_t{1} << 20)))) return;
         while (p.Send(Body(std::string(1000, 'b'))) && p.Pause(300ms)) {
         }
       },
       "amqp: no body of a delivery within 1500 ms", 4000ms},
      // Frames are bounded by the frame size agreed at the handshake (128 KiB).
      {"a body frame claiming 1 GiB",
       [](HostilePeer& p) {
         if (p.Send(Deliver() + Header(100) + Be(3, 1) + Be(1, 2) + Be(1u << 30, 4))) {
           p.SendForever(std::string(65536, 'b'));
         }
       },
       "invalid AMQP data", 1000ms},
      {"a delivery without its header",
       [](HostilePeer& p) {
         if (p.Send(Deliver())) p.Silence();
       },
       "amqp: no content header of a delivery within 1500 ms", 4000ms},
      {"a body longer than its header says",
       [](HostilePeer& p) {
         if (p.Send(Deliver() + Header(10) + Body(std::string(20, 'b')))) p.Silence();
       },
       "amqp: a delivery's body is longer than its content header says", 1000ms},
      {"a method where the header belongs",
       [](HostilePeer& p) {
         if (p.Send(Deliver() + Deliver())) p.Silence();
       },
       "amqp: a delivery without its content header", 1000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_unique<HostileServer>(Broker(c.deliver));
    DialParams params;
    params.url = "amqp://" + server->Address();
    params.username = "guest";
    params.password = "guest";
    params.limit = 1500ms;
    auto conn = Dial(params, {});
    ASSERT_TRUE(conn) << conn.error().Text();
    ASSERT_TRUE((*conn)->OpenChannel());
    ASSERT_TRUE((*conn)->Qos(1));
    ASSERT_TRUE((*conn)->Consume("q", "tag", false));
    Result<std::optional<Delivery>> r = std::optional<Delivery>();
    const auto [took, growth] =
        vorn::testing::MeasureCall(c.name, [&] { r = (*conn)->NextDelivery(1000ms); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.error);
    EXPECT_LT(took, c.within);
    EXPECT_LT(growth, 4 * kMiB);
    server.reset();
    conn->reset();
  }
}

}  // namespace
}  // namespace vorn::rabbitmq::client
