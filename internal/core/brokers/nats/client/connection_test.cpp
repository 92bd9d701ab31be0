#include "internal/core/brokers/nats/client/connection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/core/brokers/nats/client/hostile_nats_test_support.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "tests/support/hostile_server.hpp"
#include "tests/support/hostile_tls.hpp"

namespace vorn::nats::client {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostilePeer;
using vorn::testing::HostileServer;

TEST(ApiAnswerTest, AnswersOfTheWrongShapeOrSizeAreErrors) {
  struct Case {
    std::string data;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {R"({"type":"io.nats.jetstream.api.v1.stream_info_response","total":1})", ""},
      {R"({"error":{"code":404,"err_code":10059,"description":"stream not found"}})",
       "nats: stream not found"},
      {R"({"error":{"code":500}})", "nats: API error"},
      {R"([{"config":{}}])", "nats: the JetStream answer is not an object"},
      {"7", "nats: the JetStream answer is not an object"},
      {R"({"total":)", "nats: the JetStream answer is not JSON"},
      {"", "nats: the JetStream answer is not JSON"},
  };
  for (const Case& c : cases) {
    auto r = ReadApiAnswer(c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().Text();
    } else {
      ASSERT_FALSE(r) << c.data;
      EXPECT_EQ(r.error().Text(), c.error) << c.data;
    }
  }
  const std::string big(limits::kMaxAnswerBytes + 1, ' ');
  auto r = ReadApiAnswer(big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "nats: the JetStream answer of 67108865 bytes is over the limit of 67108864 bytes");
}

TEST(HeaderBlockTest, ReadsEveryValueInOrderAndRefusesWhatIsNoBlock) {
  struct Case {
    std::string block;
    Headers want;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"NATS/1.0\r\nX-Empty: \r\nX-Dup: one\r\nX-Dup: two\r\n\r\n",
       {{"X-Empty", {""}}, {"X-Dup", {"one", "two"}}},
       ""},
      {"NATS/1.0\r\nA:\r\nB:\t bee : b \r\nC: \r\n\r\n",
       {{"A", {""}}, {"B", {"bee : b "}}, {"C", {""}}},
       ""},
      {"NATS/1.0 408 Request Timeout\r\n\r\n", {}, ""},
      {"NATS/1.1\r\n\r\n", {}, "nats: the header block does not begin with NATS/1.0"},
      {"NATS/1.0x\r\n\r\n", {}, "nats: the header block does not begin with NATS/1.0"},
      {"NATS/1.0", {}, "nats: the header block has no line end"},
      {"NATS/1.0\r\nA: 1\r\n", {}, "nats: the header block has no empty last line"},
      {"NATS/1.0\r\nA: 1\r\n\r\nB: 2\r\n\r\n", {},
       "nats: the header block goes on after its empty line"},
      {"NATS/1.0\r\nno colon\r\n\r\n", {},
       "nats: a header line of the block has no name before a colon"},
      {"NATS/1.0\r\n: nameless\r\n\r\n", {},
       "nats: a header line of the block has no name before a colon"},
  };
  for (const Case& c : cases) {
    auto got = ReadHeaderBlock(c.block);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.block << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.block;
    } else {
      ASSERT_FALSE(got) << c.block;
      EXPECT_EQ(got.error().Text(), c.error) << c.block;
    }
  }
}

TEST(ConnectionHostileServerTest, JetStreamAnswersOverTheBoundsWrongOrSlowFailTheRequest) {
  struct Case {
    std::string name;
    std::function<void(HostilePeer&, const std::string&, const std::string&)> answer;
    std::string error;
    std::chrono::milliseconds within;
    size_t growth = size_t{8} << 20;  // the most the heap may grow by
    bool over_tls = false;            // also played by a server speaking TLS
  };
  const Case cases[] = {
      {"a list where an object belongs",
       [](HostilePeer& p, const std::string& reply, const std::string& sid) {
         if (p.Send(Msg(reply, sid, R"([1,2,3])"))) p.Silence();
       },
       "nats: the JetStream answer is not an object", 3000ms, size_t{8} << 20, true},
      {"the server's error",
       [](HostilePeer& p, const std::string& reply, const std::string& sid) {
         if (p.Send(Msg(reply, sid, R"({"error":{"code":503,"description":"no responders"}})"))) {
           p.Silence();
         }
       },
       "nats: no responders", 3000ms},
      {"text that is no JSON",
       [](HostilePeer& p, const std::string& reply, const std::string& sid) {
         if (p.Send(Msg(reply, sid, "{\"config\":"))) p.Silence();
       },
       "nats: the JetStream answer is not JSON", 3000ms},
      {"silence", [](HostilePeer& p, const std::string&, const std::string&) { p.Silence(); },
       "nats: ", kApiTimeout + 3000ms},
      {"a message claiming 2,000,000,000 bytes",
       [](HostilePeer& p, const std::string& reply, const std::string& sid) {
         if (p.Send("MSG " + reply + " " + sid + " 2000000000\r\n" + std::string(1000, 'x'))) {
           p.Silence();
         }
       },
       "nats: the server announced a message of 2000000000 bytes, over the limit of 67108864 "
       "bytes",
       3000ms, size_t{8} << 20, true},
      {"a message claiming the limit, its data never sent",
       [](HostilePeer& p, const std::string& reply, const std::string& sid) {
         if (p.Send("MSG " + reply + " " + sid + " " + std::to_string(limits::kMaxAnswerBytes) +
                    "\r\n" + std::string(1000, 'x'))) {
           p.Silence();
         }
       },
       "nats: ", kApiTimeout + 3000ms},
      {"a message at the limit, sent whole",
       [](HostilePeer& p, const std::string& reply, const std::string& sid) {
         const std::string chunk(size_t{64} << 10, 'x');
         bool sent = p.Send("MSG " + reply + " " + sid + " " +
                            std::to_string(limits::kMaxAnswerBytes) + "\r\n");
         for (size_t i = 0; sent && i < limits::kMaxAnswerBytes / chunk.size(); ++i) {
           sent = p.Send(chunk);
         }
         if (sent && p.Send("\r\n")) p.Silence();
       },
       // The relay's copy of the message and the client's, while it passes.
       "nats: the JetStream answer is not JSON", 3000ms,
       2 * limits::kMaxAnswerBytes + (size_t{8} << 20), true},
      {"a message with headers claiming 4,294,967,306 bytes",
       [](HostilePeer& p, const std::string& reply, const std::string& sid) {
         if (p.Send("HMSG " + reply + " " + sid + " 12 4294967306\r\nNATS/1.0\r\n\r\n")) {
           p.Silence();
         }
       },
       "nats: the server announced a message of 4294967306 bytes, over the limit of 67108864 "
       "bytes",
       3000ms, size_t{8} << 20, true},
      {"an error line without end",
       [](HostilePeer& p, const std::string&, const std::string&) {
         const std::string chunk(4096, 'x');
         bool sent = p.Send("-ERR '");
         for (int i = 0; sent && i < 4096; ++i) sent = p.Send(chunk);  // 16 MiB
         if (sent) p.Silence();
       },
       "nats: the server sent a line of more than 1048576 bytes", 3000ms, size_t{8} << 20, true},
      {"a message dripped a byte every 400 ms",
       [](HostilePeer& p, const std::string& reply, const std::string& sid) {
         if (!p.Send("MSG " + reply + " " + sid + " 100\r\n")) return;
         while (p.Pause(400ms) && p.Send("x")) {
         }
       },
       "nats: ", kApiTimeout + 3000ms},
  };
  // Over TLS the bounds read the decrypted stream: a server asking for TLS in its greeting, and
  // one behind a tls:// address.
  const vorn::testing::TestCertificate cert;
  struct Mode {
    std::string name;
    bool tls;
    std::string scheme;
  };
  const Mode modes[] = {
      {"plain", false, "nats://"}, {"TLS asked", true, "nats://"}, {"tls://", true, "tls://"}};
  for (const Mode& mode : modes) {
    for (const Case& c : cases) {
      if (mode.tls && !c.over_tls) continue;
      SCOPED_TRACE(mode.name + ": " + c.name);
      auto server = std::make_unique<HostileServer>(
          mode.tls ? vorn::testing::OverTls(cert, Nats(c.answer), vorn::testing::AskingTls)
                   : Nats(c.answer));
      ConnectOptions o;
      o.url = mode.scheme + server->Address();
      o.timeout = 3000ms;
      o.tls_ca_file = cert.ca_file();
      auto conn = Connection::Open(o);
      ASSERT_TRUE(conn) << conn.error().Text();
      Result<json::Value> r = json::Value();
      const auto [took, growth] = vorn::testing::MeasureCall(
          mode.name + ": " + c.name, [&] { r = (*conn)->Api({}, "STREAM.INFO.s", ""); });
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().Text().find(c.error), std::string::npos) << r.error().Text();
      EXPECT_LT(took, c.within);
      EXPECT_LT(growth, c.growth);
      server.reset();
      (*conn)->Close();
    }
  }
}

// A message claiming more than the bounds fails every kind of read, never an empty success.
TEST(ConnectionHostileServerTest, AClaimOverTheBoundsFailsReadsOfMessages) {
  const std::string error =
      "nats: the server announced a message of 2000000000 bytes, over the limit of 67108864 bytes";
  struct Case {
    std::string name;
    std::function<Status(const Connection&)> call;
  };
  const Case cases[] = {
      {"a stored message",
       [](const Connection& c) -> Status {
         auto r = c.GetMessage({}, "s", 1);
         if (!r) return tl::unexpected(r.error());
         return {};
       }},
      {"a pull",
       [](const Connection& c) -> Status {
         auto r = c.Pull({}, PullRead{.stream = "s", .subject = "s.>", .want = 10});
         if (!r) return tl::unexpected(r.error());
         return {};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first request (a pull's consumer) is answered well, every later one with the claim.
    int requests = 0;
    auto server = std::make_unique<HostileServer>(
        Nats([&](HostilePeer& p, const std::string& reply, const std::string& sid) {
          if (++requests == 1 && c.name == "a pull") {
            p.Send(Msg(reply, sid,
                       R"({"type":"io.nats.jetstream.api.v1.consumer_create_response",)"
                       R"("stream_name":"s","name":"c1","config":{"ack_policy":"none"}})"));
            return;
          }
          if (p.Send("MSG " + reply + " " + sid + " 2000000000\r\n")) p.Silence();
        }));
    ConnectOptions o;
    o.url = "nats://" + server->Address();
    auto conn = Connection::Open(o);
    ASSERT_TRUE(conn) << conn.error().Text();
    Status r;
    const auto [took, growth] = vorn::testing::MeasureCall(c.name, [&] { r = c.call(**conn); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), error);
    EXPECT_LT(took, 3000ms);
    EXPECT_LT(growth, size_t{8} << 20);
    server.reset();
  }
}

// TLS ends in the relay: a handshake that fails, one that never ends and a server that does not
// offer TLS fail the connection within its time limit, with the reason, on the first dial.
TEST(ConnectionHostileServerTest, ATlsHandshakeThatFailsOrStallsFailsTheConnectionInTime) {
  using vorn::testing::AskingTls;
  using vorn::testing::OverTls;
  const vorn::testing::TestCertificate cert;
  const vorn::testing::TestCertificate stranger;
  const HostileServer::Script greet_asking_tls = [](HostilePeer& p) {
    if (p.Send("INFO {\"server_id\":\"hostile\",\"proto\":1,\"tls_required\":true}\r\n")) {
      p.Silence();
    }
  };
  struct Case {
    std::string name;
    HostileServer::Script script;
    std::string scheme;
    std::string error;  // the start of the error; "{}" stands for the server's address
  };
  const Case cases[] = {
      {"a server that never answers the handshake", greet_asking_tls, "nats://",
       "nats: the TLS handshake with {} did not finish within 1500 ms"},
      {"a tls:// address and a server that never answers the handshake", greet_asking_tls, "tls://",
       "nats: the TLS handshake with {} did not finish within 1500 ms"},
      {"a server that hangs up at the handshake",
       [](HostilePeer& p) {
         if (p.Send("INFO {\"proto\":1,\"tls_required\":true}\r\n")) p.Read(1, 3000ms);
       },
       "nats://", "nats: the TLS handshake with {} failed: "},
      {"a certificate of a CA not trusted", OverTls(stranger, Nats({}), AskingTls), "nats://",
       "nats: the TLS handshake with {} failed: the server's certificate is not accepted: "
       "self-signed certificate"},
      {"a tls:// address and a server that does not offer TLS", Nats({}), "tls://",
       "nats: the server does not offer TLS, which its tls:// address asks for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.script);
    ConnectOptions o;
    o.url = c.scheme + server.Address();
    o.timeout = 1500ms;
    o.tls_ca_file = cert.ca_file();
    Result<std::shared_ptr<Connection>> conn = nullptr;
    const auto [took, growth] =
        vorn::testing::MeasureCall(c.name, [&] { conn = Connection::Open(o); });
    ASSERT_FALSE(conn);
    std::string error = c.error;
    if (auto at = error.find("{}"); at != std::string::npos) error.replace(at, 2, server.Address());
    EXPECT_EQ(conn.error().Text().rfind(error, 0), 0u) << conn.error().Text();
    EXPECT_LT(took, o.timeout + 2000ms);
    EXPECT_LT(growth, size_t{8} << 20);
    EXPECT_EQ(server.Connections(), 1);
  }
}

}  // namespace
}  // namespace vorn::nats::client
