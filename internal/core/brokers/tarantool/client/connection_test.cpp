/*
 * Plays a hostile server against a real Connection and checks that each bad answer ends the
 * request with a known error, inside its time bounds and with limited heap growth. The server
 * script greets, takes in one request and hands the peer to the answer of the case, while the
 * client side opens a connection, pings once and is measured. A second test leaves the network out
 * and feeds one packet straight to the decoder under budgets of different sizes, so that the
 * element bound and the byte bound are each hit on their own.
 */
#include "internal/core/brokers/tarantool/client/connection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/core/brokers/tarantool/client/iproto_codec.hpp"
#include "tests/support/hostile_server.hpp"

namespace vorn::tarantool {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostilePeer;
using vorn::testing::HostileServer;

// What one answer may add to the heap beyond the answer cap: read buffers and bookkeeping.
constexpr size_t kSlack = size_t{8} << 20;

// Two lines of 64 bytes, padded with spaces and closed by newlines at offsets 63 and 127, as
// ParseGreeting cuts them. The salt's 44 base64 characters decode to 32 bytes, above the 20 that
// ParseGreeting asks for.
std::string Greeting() {
  std::string g(128, ' ');
  const std::string version = "Tarantool 2.11.1 (Binary) 2f5e1c2d-0000-0000-0000-000000000000";
  g.replace(0, version.size(), version);
  g[63] = '\n';
  const std::string salt = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  g.replace(64, salt.size(), salt);
  g[127] = '\n';
  return g;
}

std::string Prefix(uint32_t n) { return "\xce" + vorn::testing::BigEndian(n, 4); }

// The header of the answer to the first request of a connection (request id 1), status 0.
const std::string kHeader("\x82\x00\x00\x01\x01", 5);

// Greets, reads the request (a length prefix of five bytes and the packet), then runs `answer`.
HostileServer::Script Greeted(std::function<void(HostilePeer&)> answer) {
  return [answer](HostilePeer& p) {
    if (!p.Send(Greeting())) return;
    std::string prefix = p.Read(5);
    if (prefix.size() < 5) return;
    // Going through uint8_t keeps a length byte of 0x80 or more from being sign-extended where
    // char is signed.
    const auto n = (uint32_t{static_cast<uint8_t>(prefix[1])} << 24) |
                   (uint32_t{static_cast<uint8_t>(prefix[2])} << 16) |
                   (uint32_t{static_cast<uint8_t>(prefix[3])} << 8) |
                   static_cast<uint8_t>(prefix[4]);
    // Asks only for the part of the packet that the first read did not already bring.
    if (prefix.size() < 5 + n) p.Read(5 + n - prefix.size());
    answer(p);
  };
}

TEST(ConnectionHostileServerTest, AnswersOverTheBoundsWrongOrSlowFailTheRequestInTimeAndMemory) {
  // A data list of 32 MiB of nils: each a byte on the wire, far more in memory.
  const uint32_t nils = 32u << 20;
  // A body map with one entry: key 0x30 and a list with a 32-bit count (0xdd), here 02 00 00 00.
  // The nils are sent later in chunks, so this string stays at seven bytes.
  const std::string nil_body =
      std::string("\x81\x30\xdd", 3) +
      std::string{static_cast<char>(nils >> 24), static_cast<char>(nils >> 16),
                  static_cast<char>(nils >> 8), static_cast<char>(nils)};
  // Lists of one element nested 1000 deep around the number 1: far beyond kMaxDepth, yet only 1008
  // bytes with the header.
  std::string deep = kHeader + "\x81\x30";
  for (int i = 0; i < 1000; ++i) deep += '\x91';
  deep += '\x01';
  // `error` is looked for as a part of the message. `at_least` shows that a timeout was really
  // waited for: 900 ms, a little under the request timeout of 1000 ms.
  struct Case {
    std::string name;
    std::function<void(HostilePeer&)> answer;
    std::string error;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds within;
  };
  const Case cases[] = {
      {"a length of 256 MiB and no data",
       [](HostilePeer& p) {
         // No data follows, so the refusal has to come from the prefix alone.
         if (p.Send(Prefix(256u << 20))) p.Silence();
       },
       "tarantool: response of 268435456 bytes is over the limit", 0ms, 1500ms},
      {"a packet of 32 MiB of nils",
       [&](HostilePeer& p) {
         // The announced size is exact, 5 + 7 + 33554432 = 33554444 bytes, so the length check
         // passes and the refusal has to come from the budget while the values are decoded.
         const uint32_t size = static_cast<uint32_t>(kHeader.size() + nil_body.size()) + nils;
         if (!p.Send(Prefix(size) + kHeader + nil_body)) return;
         const std::string chunk(1 << 16, '\xc0');
         for (uint32_t sent = 0; sent < nils; sent += chunk.size()) {
           if (!p.Send(chunk)) return;
         }
         p.Silence();
       },
       "tarantool: response over the limit of 67108864 bytes", 0ms, 20000ms},
      {"a packet nested 1000 deep",
       [&](HostilePeer& p) {
         if (p.Send(Prefix(static_cast<uint32_t>(deep.size())) + deep)) p.Silence();
       },
       "tarantool: response nested too deeply", 0ms, 1500ms},
      {"a truncated packet", [](HostilePeer& p) { p.Send(Prefix(100) + kHeader); },
       "tarantool: connection closed by the server", 0ms, 1500ms},
      {"a packet of 32 MiB dripping",
       [](HostilePeer& p) {
         if (!p.Send(Prefix(32u << 20) + kHeader)) return;
         // Each gap is far shorter than the request timeout, so a limit on the wait between bytes
         // would not fire: the request has to be bounded as a whole.
         while (p.Send("\xc0") && p.Pause(200ms)) {
         }
       },
       "tarantool: i/o timeout", 900ms, 4000ms},
      {"silence", [](HostilePeer& p) { p.Silence(); }, "tarantool: i/o timeout", 900ms, 4000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own connection: the failed request closes it, and kHeader answers
    // request id 1 only.
    HostileServer server(Greeted(c.answer));
    ConnectOptions o;
    o.address = server.Address();
    o.request_timeout = 1000ms;
    auto conn = Connection::Open(o, {});
    ASSERT_TRUE(conn) << conn.error().Text();
    Status st;
    const auto [took, growth] = vorn::testing::MeasureCall(c.name, [&] { st = (*conn)->Ping({}); });
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Text().find(c.error), std::string::npos) << st.error().Text();
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.within);
    EXPECT_FALSE((*conn)->Connected());
    EXPECT_LT(growth, limits::kMaxAnswerBytes + kSlack);
  }
}

TEST(ConnectionHostileServerTest, DecodedValuesTakeTheirMemoryFromTheAnswersBudget) {
  // A list of 100 nils is 101 bytes on the wire and 100 values in memory.
  std::string packet = kHeader + std::string("\x81\x30\xdc\x00\x64", 5) + std::string(100, '\xc0');
  // Map entries and list elements count alike: 2 in the header, 1 in the body and 100 nils make
  // 103. A bound of 1000 elements is enough, one of 50 runs out within the list.
  struct Case {
    size_t bytes, elements;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {1 << 20, 1000, ""},
      {1 << 20, 50, "tarantool: response has more than 50 elements"},
      {1000, 1000, "tarantool: response over the limit of 1000 bytes"},
  };
  for (const Case& c : cases) {
    limits::AnswerBudget budget(c.bytes, c.elements);
    auto r = iproto::DecodeResponse(packet, &budget);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(r->data.size(), 100u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace vorn::tarantool
