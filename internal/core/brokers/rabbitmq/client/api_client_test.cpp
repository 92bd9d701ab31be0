// The management client's addresses, encodings and decoding, and its answers to what a real
// server does not give on demand (a 201 to a DELETE, a body that is not JSON, a path prefix, a
// server that never answers), from a small canned HTTP server.
#include "internal/core/brokers/rabbitmq/client/api_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "internal/core/brokers/rabbitmq/client/amqp.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::rabbitmq::client {
namespace {

using namespace std::chrono_literals;

TEST(RabbitApiClientTest, NamesTravelAsOneEncodedSegment) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"/", "%2F"},
      {"a/b c", "a%2Fb%20c"},
      {"100%", "100%25"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"a.b", "a.b"},
      {"x-_.~$&+:=@", "x-_.~$&+:=@"},
      {"q?#;,", "q%3F%23%3B%2C"},
      {"é", "%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeSegment(c.in), c.out) << c.in;
}

TEST(RabbitApiClientTest, JoinKeepsTheBasePathAndNormalises) {
  struct Case {
    std::string_view base;
    std::string_view want;
  } cases[] = {
      {"http://h:15672", "http://h:15672/api/queues/%2F/a%2Fb"},
      {"http://h:15672/", "http://h:15672/api/queues/%2F/a%2Fb"},
      {"http://h:15672/rabbit/", "http://h:15672/rabbit/api/queues/%2F/a%2Fb"},
      {"http://h:15672/x//./y/../rabbit", "http://h:15672/x/rabbit/api/queues/%2F/a%2Fb"},
      {"https://h", "https://h/api/queues/%2F/a%2Fb"},
  };
  for (const auto& c : cases) {
    auto url = JoinURL(c.base, {"/api/queues", EncodeSegment("/"), EncodeSegment("a/b")});
    ASSERT_TRUE(url) << url.error().Text();
    EXPECT_EQ(*url, c.want) << c.base;
  }
  auto bad = JoinURL("http://[::1", {"/api/overview"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text().rfind("invalid management URL: ", 0), 0u) << bad.error().Text();
}

TEST(RabbitApiClientTest, FlexIntReadsNumbersAndTextsLeniently) {
  struct Case {
    std::string_view json;
    int64_t want;
  } cases[] = {
      {"15672", 15672},  {"\"15672\"", 15672}, {"\"-7\"", -7},     {"\"+7\"", 7},
      {"\"15672x\"", 0}, {"5672.9", 5672},     {"-5672.9", -5672}, {"{}", 0},
      {"null", 0},       {"true", 0},          {"[1]", 0},
  };
  for (const auto& c : cases) {
    auto v = json::Parse(c.json);
    ASSERT_TRUE(v) << c.json;
    auto n = ReadFlexInt(*v);
    ASSERT_TRUE(n) << c.json;
    EXPECT_EQ(n->Int(), c.want) << c.json;
  }
}

TEST(RabbitApiClientTest, RequestBodiesLeaveOutWhatIsEmpty) {
  DeclareExchangeRequest ex;
  ex.type = "direct";
  ex.durable = true;
  EXPECT_EQ(EncodeRequest(ex), R"({"type":"direct","durable":true,"auto_delete":false})");
  ex.internal = true;
  ex.arguments = Arguments{{"alternate-exchange", json::Value::String("alt")}};
  EXPECT_EQ(EncodeRequest(ex),
            R"({"type":"direct","durable":true,"auto_delete":false,"internal":true,)"
            R"("arguments":{"alternate-exchange":"alt"}})");
  EXPECT_EQ(EncodeRequest(QueueBindingRequest{}), "{}");
  QueueBindingRequest b;
  b.routing_key = "k";
  b.arguments = Arguments{};
  EXPECT_EQ(EncodeRequest(b), R"({"routing_key":"k"})");
  DeclareQueueRequest q;
  EXPECT_EQ(EncodeRequest(q), R"({"durable":false,"auto_delete":false,"exclusive":false})");
}

TEST(RabbitApiClientTest, DecodingIsStrictAboutTypes) {
  auto ok = DecodeOverview(
      R"({"node":"n","listeners":[{"protocol":"amqp","port":"5672"}],"object_totals":null,)"
      R"("queue_totals":{"messages":3},"other":{"x":1}})");
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->node, "n");
  EXPECT_EQ(ok->listeners.at(0).port.Int(), 5672);
  EXPECT_FALSE(ok->object_totals);
  ASSERT_TRUE(ok->queue_totals);
  EXPECT_EQ(ok->queue_totals->messages, 3);
  for (std::string_view bad : {R"({"node":5})", R"({"statistics_db_event_queue":"1"})",
                               R"({"statistics_db_event_queue":1.5})", "", "not json", "[]"}) {
    auto r = DecodeOverview(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Text().rfind("decode overview: ", 0), 0u) << r.error().Text();
  }
  // The first mismatch in the record's field order names its member, also inside a list, and
  // ends the reading.
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {R"({"node":5,"rabbitmq_version":true})",
       R"(decode overview: json: cannot unmarshal bool into field "rabbitmq_version" of type string)"},
      {R"([])",
       R"(decode overview: json: cannot unmarshal array into field "overview" of type object)"},
      {R"({"listeners":[{"protocol":true}]})",
       R"(decode overview: json: cannot unmarshal bool into field "protocol" of type string)"},
      {R"({"queue_totals":{"messages":"3"}})",
       R"(decode overview: json: cannot unmarshal string into field "messages" of type int64)"},
  };
  for (const auto& c : cases) {
    auto r = DecodeOverview(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().Text(), c.error) << c.body;
  }
}

template <class T>
std::string ErrorOf(const Result<T>& r) {
  return r ? std::string() : r.error().Text();
}

// Each kind of member of the answer records: what it refuses, worded with the member and the type
// it wants, and what it accepts.
TEST(RabbitApiClientTest, EachKindOfMemberIsReadStrictly) {
  using Decode = std::string (*)(std::string_view);
  const Decode queues = [](std::string_view b) { return ErrorOf(DecodeQueues(b)); };
  const Decode nodes = [](std::string_view b) { return ErrorOf(DecodeNodes(b)); };
  const Decode consumers = [](std::string_view b) { return ErrorOf(DecodeConsumers(b)); };
  const Decode exchanges = [](std::string_view b) { return ErrorOf(DecodeExchanges(b)); };
  const Decode bindings = [](std::string_view b) { return ErrorOf(DecodeQueueBindings(b)); };
  struct Case {
    Decode decode;
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {queues, R"([{"arguments":[1]}])",
       R"(decode queues: json: cannot unmarshal array into field "arguments" of type map)"},
      {queues, R"([{"consumer_utilization":"x"}])",
       R"(decode queues: json: cannot unmarshal string into field "consumer_utilization" of type float64)"},
      {nodes, R"([{"enabled_plugins":"x"}])",
       R"(decode nodes: json: cannot unmarshal string into field "enabled_plugins" of type array)"},
      {nodes, R"([{"enabled_plugins":["a",1]}])",
       R"(decode nodes: json: cannot unmarshal number into field "enabled_plugins" of type string)"},
      {nodes, R"([{"applications":[{"version":2}]}])",
       R"(decode nodes: json: cannot unmarshal number into field "version" of type string)"},
      {consumers, R"([{"consumer_timeout":"5"}])",
       R"(decode consumers: json: cannot unmarshal string into field "consumer_timeout" of type int64)"},
      {consumers, R"([{"queue":[]}])",
       R"(decode consumers: json: cannot unmarshal array into field "queue" of type object)"},
      {consumers, R"([{"channel_details":{"number":1.5}}])",
       R"(decode consumers: json: cannot unmarshal number 1.5 into field "number" of type int64)"},
      {exchanges, R"([{"internal":"yes"}])",
       R"(decode exchanges: json: cannot unmarshal string into field "internal" of type bool)"},
      {bindings, R"([{"source":"s","arguments":true}])",
       R"(decode bindings: json: cannot unmarshal bool into field "arguments" of type map)"},
      // Nulls, unknown members and names in another letter case leave fields as they are; a
      // queue's effective policy is taken only when it is an object.
      {queues, R"([{"Name":"q","arguments":null,"effective_policy_definition":"x","x":[1]}])", ""},
      {consumers, R"([{"consumer_timeout":null,"queue":null,"channel_details":{}}])", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.body), c.error) << c.body;

  auto q =
      DecodeQueues(R"([{"Name":"q","effective_policy_definition":"x"},)"
                   R"({"arguments":{"x-max-length":5},"effective_policy_definition":{"a":1}}])");
  ASSERT_TRUE(q) << q.error().Text();
  EXPECT_EQ(q->at(0).name, "");
  EXPECT_FALSE(q->at(0).arguments);
  EXPECT_FALSE(q->at(0).effective_policy);
  ASSERT_NE(q->at(1).GetArgument("x-max-length"), nullptr);
  ASSERT_TRUE(q->at(1).effective_policy);
  EXPECT_EQ(q->at(1).effective_policy->count("a"), 1u);

  auto cs = DecodeConsumers(R"([{"consumer_timeout":5,"queue":{"name":"q"}},{}])");
  ASSERT_TRUE(cs) << cs.error().Text();
  EXPECT_EQ(cs->at(0).consumer_timeout, 5);
  ASSERT_TRUE(cs->at(0).queue);
  EXPECT_EQ(cs->at(0).queue->name, "q");
  EXPECT_FALSE(cs->at(1).consumer_timeout);
  EXPECT_FALSE(cs->at(1).channel_details);

  // The acting user under its current name wins over the older one.
  struct User {
    std::string_view body, user;
  } users[] = {
      {R"([{"action_user":"old","user_who_performed_action":"new"}])", "new"},
      {R"([{"action_user":"old","user_who_performed_action":""}])", "old"},
      {R"([{"action_user":"old"}])", "old"},
  };
  for (const auto& u : users) {
    auto r = DecodeConnections(u.body);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->at(0).action_user, u.user) << u.body;
  }
}

TEST(RabbitAmqpTest, AddressesAndVirtualHosts) {
  struct Case {
    std::string_view url;
    std::string_view host;
    int port;
    std::string_view vhost;
    bool tls;
    std::string_view username = "", password = "";
  } cases[] = {
      {"localhost", "localhost", 5672, "", false},
      {"", "localhost", 5672, "", false},
      {"amqps://h:5671/sales", "h", 5671, "sales", true},
      {"amqps://h/sales", "h", 5671, "sales", true},
      {"amqp://u:p@h:99999999999/%2Fx", "h", 5672, "/x", false, "u", "p"},
      {"h:5673", "h", 5673, "", false},
      {"amqp://[::1]:5674/v", "::1", 5674, "v", false},
      {"amqp://guest:guest@localhost:5672", "localhost", 5672, "", false, "guest", "guest"},
      {"amqp://a%40b:p%3Aw%40d@h", "h", 5672, "", false, "a@b", "p:w@d"},
      {"amqp://only@h", "h", 5672, "", false, "only", ""},
  };
  for (const auto& c : cases) {
    auto a = ParseAMQPURL(c.url);
    ASSERT_TRUE(a) << c.url << ": " << a.error().Text();
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->vhost, c.vhost) << c.url;
    EXPECT_EQ(a->tls, c.tls) << c.url;
    EXPECT_EQ(a->username, c.username) << c.url;
    EXPECT_EQ(a->password, c.password) << c.url;
  }
  EXPECT_EQ(DialVhost("", ""), "/");
  EXPECT_EQ(DialVhost("/", "sales"), "/");
  EXPECT_EQ(DialVhost("", "sales"), "sales");
  EXPECT_EQ(DialVhost("/prod", ""), "prod");
}

// Answers each request with a canned status, headers and body, and keeps what it was sent.
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = vorn::testing::ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~CannedServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Request() const {
    std::lock_guard lk(mu_);
    return request_;
  }

 private:
  void Run() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      while (in.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard lk(mu_);
        request_ = in;
      }
      (void)!write(c, answer_.data(), answer_.size());
      close(c);
    }
  }
  std::string answer_;
  int fd_;
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::string request_;
};

std::string Answer(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

TEST(RabbitApiClientTest, StatusesAndBodiesOfCannedAnswers) {
  ApiClient api;
  {
    CannedServer s(Answer(201, ""));
    auto st = api.DeleteQueue({}, s.Base(), "", "q", "u", "p");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "unexpected status: 201");
    EXPECT_NE(s.Request().find("DELETE /api/queues/%2F/q HTTP/1.1"), std::string::npos)
        << s.Request();
    EXPECT_EQ(s.Request().find("Content-Type"), std::string::npos);
    EXPECT_TRUE(api.DeclareQueue({}, s.Base(), "/", "q", "u", "p", {}));
  }
  {
    CannedServer s(Answer(204, ""));
    auto n = api.PurgeQueue({}, s.Base(), "/", "a/b c", "", "");
    ASSERT_TRUE(n) << n.error().Text();
    EXPECT_EQ(*n, 0);
    // Empty credentials still authenticate: the lone colon.
    EXPECT_NE(s.Request().find("Authorization: Basic Og==\r\n"), std::string::npos) << s.Request();
    EXPECT_NE(s.Request().find("/api/queues/%2F/a%2Fb%20c/contents"), std::string::npos);
    auto get = api.GetAllQueues({}, s.Base(), "/", "u", "p");
    ASSERT_FALSE(get);
    EXPECT_EQ(get.error().Text(), "unexpected status: 204");
    EXPECT_TRUE(api.DeleteExchange({}, s.Base(), "/", "e", "u", "p", true));
    EXPECT_NE(s.Request().find("DELETE /api/exchanges/%2F/e?if-unused=true "), std::string::npos);
  }
  {
    CannedServer s(Answer(200, "<html>not json</html>"));
    auto q = api.GetQueue({}, s.Base() + "/prefix/", "v", "q", "u", "p");
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().Text().rfind("decode queue: ", 0), 0u) << q.error().Text();
    EXPECT_NE(s.Request().find("GET /prefix/api/queues/v/q HTTP/1.1"), std::string::npos)
        << s.Request();
    EXPECT_NE(s.Request().find("Accept: application/json"), std::string::npos);
    auto nodes = api.GetAllNodes({}, s.Base(), "u", "p");
    ASSERT_FALSE(nodes);
    EXPECT_EQ(nodes.error().Text().rfind("decode nodes: ", 0), 0u);
  }
  {
    CannedServer s(Answer(200, "null"));
    auto list = api.GetAllExchanges({}, s.Base(), "/", "u", "p");
    ASSERT_TRUE(list) << list.error().Text();
    EXPECT_TRUE(list->empty());
  }
}

// A refusal keeps the server's error and reason after the status, each cut at whole characters
// when long.
TEST(RabbitApiClientTest, RefusalsKeepTheServersErrorAndReason) {
  std::string long_reason;
  for (int i = 0; i < 400; ++i) long_reason += "é";
  struct Case {
    int status;
    std::string body, want;
  } cases[] = {
      {400, R"({"error":"bad_request","reason":"exchange 'e' in vhost '/' in use"})",
       "unexpected status: 400: bad_request: exchange 'e' in vhost '/' in use"},
      {404, R"({"error":"Object Not Found","reason":"Not Found"})",
       "unexpected status: 404: Object Not Found: Not Found"},
      {404, "<html>not found</html>", "unexpected status: 404"},
      {500, R"({"error":"x","reason":""})", "unexpected status: 500: x"},
      {500, R"({"error":"same","reason":"same"})", "unexpected status: 500: same"},
      {500, R"({"error":7,"reason":null})", "unexpected status: 500"},
      {400, R"({"reason":")" + long_reason + R"("})",
       "unexpected status: 400: " + long_reason.substr(0, 512)},
      {400, R"({"error":")" + long_reason + R"(","reason":"r"})",
       "unexpected status: 400: " + long_reason.substr(0, 512) + ": r"},
  };
  ApiClient api;
  for (const auto& c : cases) {
    CannedServer s(Answer(c.status, c.body));
    auto st = api.DeleteExchange({}, s.Base(), "/", "e", "u", "p", true);
    ASSERT_FALSE(st) << c.body;
    EXPECT_EQ(st.error().Text(), c.want);
  }
}

TEST(RabbitApiClientTest, DotNamesAreNeverSent) {
  CannedServer s(Answer(204, ""));
  ApiClient api;
  for (std::string_view name : {".", ".."}) {
    auto st = api.DeleteQueue({}, s.Base(), "/", name, "u", "p");
    ASSERT_FALSE(st) << name;
    EXPECT_NE(st.error().Text().find("cannot be addressed"), std::string::npos);
    auto purged = api.PurgeQueue({}, s.Base(), "/", name, "u", "p");
    EXPECT_FALSE(purged) << name;
  }
  EXPECT_EQ(s.Request(), "");
}

TEST(RabbitApiClientTest, ASilentServerHoldsNoCallerLongerThanItsLimits) {
  testing::SilentServer silent;
  const std::string base = "http://127.0.0.1:" + std::to_string(silent.Port());
  ApiClient api(ApiClient::Limits{300ms, 300ms});
  auto t0 = std::chrono::steady_clock::now();
  auto r = api.GetOverview({}, base, "u", "p");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("request failed: ", 0), 0u) << r.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);

  // A stopped caller ends a request that its limits would still allow.
  ApiClient patient;
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  t0 = std::chrono::steady_clock::now();
  r = patient.GetOverview(stop.get_token(), base, "u", "p");
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);

  // AMQP: connecting and the handshake are bounded as well.
  DialParams p;
  p.url = "127.0.0.1:" + std::to_string(silent.Port());
  p.limit = 300ms;
  t0 = std::chrono::steady_clock::now();
  auto conn = Dial(p, {});
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Text().rfind("amqp dial: ", 0), 0u) << conn.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

}  // namespace
}  // namespace vorn::rabbitmq::client
