#include "internal/core/brokers/rabbitmq/client/stream/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "internal/platform/base/answer_limits.hpp"
#include "tests/support/hostile_server.hpp"

namespace vorn::rabbitmq::stream {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostilePeer;
using vorn::testing::HostileServer;

std::string Be(uint64_t v, int bytes) { return vorn::testing::BigEndian(v, bytes); }

std::string Frame(uint16_t key, const std::string& body) {
  const std::string content = Be(key, 2) + Be(1, 2) + body;
  return Be(content.size(), 4) + content;
}

// The server side of a connection: frames read from the client, buffered across reads.
class FrameSide {
 public:
  explicit FrameSide(HostilePeer& p) : p_(p) {}
  // The next frame's key and correlation id (0 when it has none), or false when the client left.
  bool Next(uint16_t& key, uint32_t& correlation) {
    if (!Fill(4)) return false;
    const uint32_t size = Num(0, 4);
    if (!Fill(4 + size)) return false;
    key = static_cast<uint16_t>(Num(4, 2));
    correlation = size >= 8 ? Num(8, 4) : 0;
    buf_.erase(0, 4 + size);
    return true;
  }
  // Answers the handshake: peer properties, SASL, tune and open.
  bool Handshake() {
    uint16_t key = 0;
    uint32_t corr = 0;
    while (Next(key, corr)) {
      switch (key) {
        case kPeerProperties:
          if (!p_.Send(Frame(key | kResponse, Be(corr, 4) + Be(kCodeOk, 2) + Be(0, 4))))
            return false;
          break;
        case kSaslHandshake:
          if (!p_.Send(Frame(key | kResponse,
                             Be(corr, 4) + Be(kCodeOk, 2) + Be(1, 4) + Be(5, 2) + "PLAIN"))) {
            return false;
          }
          break;
        case kSaslAuthenticate:
          if (!p_.Send(Frame(key | kResponse, Be(corr, 4) + Be(kCodeOk, 2)))) return false;
          if (!p_.Send(Frame(kTune, Be(1 << 20, 4) + Be(0, 4)))) return false;
          break;
        case kOpen:
          return p_.Send(Frame(key | kResponse, Be(corr, 4) + Be(kCodeOk, 2) + Be(0, 4)));
        default:
          break;  // the client's tune
      }
    }
    return false;
  }

 private:
  bool Fill(size_t n) {
    while (buf_.size() < n) {
      std::string more = p_.Read(1, 100ms);
      if (more.empty() && !p_.Pause(1ms)) return false;
      buf_ += more;
      if (more.empty() && ++idle_ > 100) return false;
    }
    idle_ = 0;
    return true;
  }
  uint32_t Num(size_t at, int bytes) const {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(buf_[at + i]);
    return v;
  }
  HostilePeer& p_;
  std::string buf_;
  int idle_ = 0;
};

TEST(StreamClientHostileServerTest, AnswersOverTheBoundsWrongOrSlowFailTheRequestInTimeAndMemory) {
  struct Case {
    std::string name;
    std::function<void(HostilePeer&)> answer;  // after the handshake and the request
    std::string error;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds within;
    size_t most_heap;  // bytes the call may add to the heap
  };
  const size_t kMiB = size_t{1} << 20;
  const std::string delivery = Frame(kDeliver, std::string(1, '\x01') + std::string(kMiB, 'c'));
  const Case cases[] = {
      {"a frame claiming 16 MiB, then silence",
       [](HostilePeer& p) {
         if (p.Send(Be(kMaxFrame, 4))) p.Silence();
       },
       "i/o timeout inside a frame", 1400ms, 5000ms, 2 * kMiB},
      {"a frame claiming 1 GB",
       [](HostilePeer& p) {
         if (p.Send(Be(1u << 30, 4))) p.Silence();
       },
       "frame of 1073741824 bytes is larger than allowed", 0ms, 1000ms, kMiB},
      {"deliveries without end instead of the answer",
       [&](HostilePeer& p) { p.SendForever(delivery); },
       "deliveries waiting to be read pass the limit of 67108864 bytes", 0ms, 20000ms,
       limits::kMaxAnswerBytes + 8 * kMiB},
      {"a truncated frame",
       [](HostilePeer& p) { p.Send(Be(100, 4) + Be(kQueryOffset | kResponse, 2)); },
       "connection closed by the server", 0ms, 1000ms, kMiB},
      {"a frame dripping a byte every 200 ms",
       [](HostilePeer& p) {
         if (!p.Send(Be(100, 4))) return;
         while (p.Send("\x80") && p.Pause(200ms)) {
         }
       },
       "i/o timeout inside a frame", 1400ms, 5000ms, kMiB},
      {"heartbeats without end",
       [](HostilePeer& p) {
         while (p.Send(Frame(kHeartbeat, "")) && p.Pause(100ms)) {
         }
       },
       "i/o timeout", 1400ms, 5000ms, kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_unique<HostileServer>([&c](HostilePeer& p) {
      FrameSide side(p);
      if (!side.Handshake()) return;
      uint16_t key = 0;
      uint32_t corr = 0;
      if (!side.Next(key, corr)) return;
      c.answer(p);
    });
    ClientParams params;
    params.host = "127.0.0.1";
    params.port = server->Port();
    params.timeout = 1500ms;
    auto client = Client::Connect(params, {});
    ASSERT_TRUE(client) << client.error().Text();
    Result<uint64_t> r = 0;
    const auto [took, growth] =
        vorn::testing::MeasureCall(c.name, [&] { r = (*client)->QueryOffset("ref", "s", {}); });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find(c.error), std::string::npos) << r.error().Text();
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.within);
    EXPECT_LT(growth, c.most_heap);
    // The server goes first, so that the client's closing has no one to wait for.
    server.reset();
    client->reset();
  }
}

}  // namespace
}  // namespace vorn::rabbitmq::stream
