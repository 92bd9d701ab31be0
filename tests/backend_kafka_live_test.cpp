// The Kafka live tail of the running backend over STOMP against the Kafka test broker: the
// destination named by the request, records sent during the tail arriving as MESSAGE events,
// an unsubscribe ending the tail, a tail that cannot start, whose read is refused or whose topic
// is deleted while it runs giving one "topicError" frame; every record sent after the SUBSCRIBE's
// RECEIPT arriving, also to a client that reads far slower than the records come.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/json/json_reader.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/support/kafka_backend.hpp"
#include "tests/support/kafka_consumer.hpp"
#include "tests/support/stomp_client.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;
namespace tk = vorn::testing::kafka;

class KafkaLiveTailTest : public KafkaBackendTest<KafkaLiveTailTest> {
 protected:
  static void SetUpTestSuite() {
    StartKafkaBackend(VORN_BINARY, "lt");
    ASSERT_TRUE(cluster_->CreateTopic({.name = "live", .partitions = 2}));
  }

  void SetUp() override { Connect(); }
  // A new connection subscribed to its reply destination (a read that times out ends the old one).
  void Connect(int receive_buffer = 0) {
    client_ = std::make_unique<StompClient>(
        backend_->Port(),
        StompClientOptions{
            .user = "", .origin = "vorn://localhost", .receive_buffer = receive_buffer});
    ASSERT_EQ(client_->Open().status, 101);
    client_->Send("CONNECT", {{"accept-version", "1.2"}});
    auto connected = client_->Next();
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->command, "CONNECTED");
    client_->Send("SUBSCRIBE",
                  {{"id", "reply"}, {"destination", "/user/queue/live/kafka"}, {"receipt", "r0"}});
    auto receipt = client_->Next();
    ASSERT_TRUE(receipt);
    ASSERT_EQ(receipt->command, "RECEIPT");
  }

  // The reply to a tail request.
  std::string Ask(const std::string& body) {
    client_->Send("SEND",
                  {{"destination", "/app/live/kafka"}, {"content-type", "application/json"}}, body);
    auto reply = client_->Next();
    if (!reply) return "";
    EXPECT_EQ(reply->command, "MESSAGE");
    EXPECT_EQ(reply->Header("subscription"), "reply");
    return reply->body;
  }
  // The next frame of the subscription `id` (others are skipped), or nothing in time.
  std::optional<websocket::Frame> NextOf(const std::string& id, std::chrono::milliseconds t = 10s) {
    auto until = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < until) {
      auto f = client_->Next(std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now()));
      if (!f) return std::nullopt;
      if (f->Header("subscription") == id) return f;
    }
    return std::nullopt;
  }
  static void Produce(int partition, const std::string& content) {
    auto a = Call("POST", "/core/kafka/messages/lt/live",
                  R"({"partition":)" + std::to_string(partition) + R"(,"key":"k","content":")" +
                      content + R"("})");
    ASSERT_EQ(a.status, 200) << a.body;
  }

  // Subscribes `id` to the tail of the request and waits for the SUBSCRIBE's RECEIPT.
  void SubscribeTail(const std::string& id, const std::string& request) {
    auto v = json::Parse(Ask(request));
    ASSERT_TRUE(v && v->Find("topic"));
    client_->Send("SUBSCRIBE",
                  {{"id", id}, {"destination", v->Find("topic")->text()}, {"receipt", id}});
    for (;;) {
      auto f = client_->Next(15s);
      ASSERT_TRUE(f) << "no receipt";
      if (f->command == "RECEIPT" && f->Header("receipt-id") == id) return;
    }
  }

  // What a tail's frames brought: the values of its records by partition, in arrival order, and
  // the records its cycles said they consumed.
  struct Tailed {
    std::map<int, std::vector<std::string>> values;
    size_t records = 0;
    int64_t consumed = 0;
  };
  // Reads the frames of `id` until `want` records came, or no record comes for a while (the
  // tail's cycles go on without one).
  Tailed ReadTail(const std::string& id, size_t want) {
    Tailed t;
    auto progress = std::chrono::steady_clock::now();
    while (t.records < want && std::chrono::steady_clock::now() - progress < 10s) {
      auto f = NextOf(id);
      if (!f) break;
      auto v = json::Parse(f->body);
      EXPECT_TRUE(v) << f->body;
      const json::Value* e = v ? v->Find("message") : nullptr;
      EXPECT_NE(e, nullptr) << f->body;
      if (e == nullptr) break;
      const std::string type = e->Find("type")->text();
      if (type == "CONSUMING") {
        t.consumed += std::stoll(e->Find("consuming")->Find("messagesConsumed")->text());
      } else if (type == "MESSAGE") {
        const json::Value* m = e->Find("message");
        t.values[std::stoi(m->Find("partition")->text())].push_back(m->Find("content")->text());
        ++t.records;
        progress = std::chrono::steady_clock::now();
      }
    }
    return t;
  }
  // "v0" ... "v<n - 1>".
  static std::vector<std::string> Values(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("v" + std::to_string(i));
    return out;
  }

  std::unique_ptr<StompClient> client_;
};

// The tail's start is fixed before the subscription is answered, however slowly the cluster
// answers the tail's own questions (here its metadata): records sent right after the RECEIPT are
// all read.
TEST_F(KafkaLiveTailTest, RecordsSentRightAfterTheSubscriptionsReceiptAllArrive) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "early", .partitions = 1}));
  tk::Producer producer(cluster_->Bootstrap());
  producer.Send("early", 0, "before");  // the producer knows the partition's leader from now on
  producer.Flush();
  cluster_->SetDelay(tk::api::Metadata, 2s);
  SubscribeTail("tail", R"({"broker":"lt","topicName":"early"})");
  for (int i = 0; i < 1000; ++i) producer.Send("early", 0, "v" + std::to_string(i));
  producer.Flush();
  cluster_->SetDelay(tk::api::Metadata, 0ms);
  auto t = ReadTail("tail", 1000);
  EXPECT_EQ(t.records, 1000u);
  EXPECT_EQ(t.values[0], Values(1000));
  EXPECT_EQ(t.consumed, 1000);
}

// A client that does not read while 50,000 records come (its socket's buffer small, so the
// session's queue fills at once) gets every one of them, in order, once it reads again: the
// tail waits for the queue's room instead of dropping frames.
TEST_F(KafkaLiveTailTest, AClientThatStopsReadingLosesNoRecord) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "flood", .partitions = 2}));
  Connect(16 * 1024);
  SubscribeTail("tail", R"({"broker":"lt","topicName":"flood"})");
  tk::ProduceTimed(cluster_->Bootstrap(), "flood", 2, 25000);
  auto t = ReadTail("tail", 50000);
  EXPECT_EQ(t.records, 50000u);
  EXPECT_EQ(t.values[0], Values(25000));
  EXPECT_EQ(t.values[1], Values(25000));
  EXPECT_EQ(t.consumed, 50000);
}

TEST_F(KafkaLiveTailTest, RequestsNameTheirDestination) {
  struct Case {
    std::string body;
    std::string reply;
  };
  const Case cases[] = {
      {R"({"broker":"b1","topicName":"orders"})",
       R"({"topic":"/user/queue/kafka/b1/orders/default/default/all"})"},
      {R"({"broker":"b1","topicName":"orders","keySerde":"String","valueSerde":"Int64","partitions":[0,2]})",
       R"({"topic":"/user/queue/kafka/b1/orders/Int64/default/0-2"})"},
      {R"({"broker":"b1","topicName":"orders","keySerde":"String"})",
       R"({"topic":"/user/queue/kafka/b1/orders/String/default/all"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ask(c.body), c.reply) << c.body;
  // A second identical request finds its route and names it again.
  EXPECT_EQ(Ask(cases[0].body), cases[0].reply);
  auto bad = Ask("not json");
  EXPECT_NE(bad.find(R"({"error":{"message":)"), std::string::npos) << bad;
  EXPECT_EQ(bad.find("topic"), std::string::npos) << bad;
}

TEST_F(KafkaLiveTailTest, RecordsSentDuringTheTailArriveUntilUnsubscribe) {
  const std::string dest = "/user/queue/kafka/lt/live/default/default/all";
  ASSERT_EQ(Ask(R"({"broker":"lt","topicName":"live"})"), R"({"topic":")" + dest + R"("})");
  client_->Send("SUBSCRIBE", {{"id", "tail"}, {"destination", dest}});
  // The first phase marker comes once the consumer stands at the partitions' ends.
  auto first = NextOf("tail");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, R"({"message":{"phase":{"name":"Polling"},"type":"PHASE"}})");
  auto consuming = NextOf("tail");
  ASSERT_TRUE(consuming);
  EXPECT_NE(consuming->body.find(R"("type":"CONSUMING")"), std::string::npos) << consuming->body;
  for (const char* member :
       {"bytesConsumed", "elapsedMs", "filterApplyErrors", "isCancelled", "messagesConsumed"}) {
    EXPECT_NE(consuming->body.find(member), std::string::npos) << consuming->body;
  }

  Produce(0, "one");
  Produce(1, "two");
  Produce(0, "three");
  std::vector<std::string> contents;
  int64_t consumed = 0;
  while (contents.size() < 3) {
    auto f = NextOf("tail");
    ASSERT_TRUE(f) << "got " << contents.size() << " records";
    auto v = json::Parse(f->body);
    ASSERT_TRUE(v) << f->body;
    const json::Value* e = v->Find("message");
    ASSERT_NE(e, nullptr) << f->body;
    const std::string type = e->Find("type")->text();
    if (type == "CONSUMING") {
      consumed += std::stoll(e->Find("consuming")->Find("messagesConsumed")->text());
    } else if (type == "MESSAGE") {
      contents.push_back(e->Find("message")->Find("content")->text());
    }
  }
  EXPECT_EQ(consumed, 3);
  // Within a partition in offset order.
  auto at = [&](const std::string& s) {
    return std::find(contents.begin(), contents.end(), s) - contents.begin();
  };
  EXPECT_LT(at("one"), at("three"));
  EXPECT_LT(at("two"), 3);

  client_->Send("UNSUBSCRIBE", {{"id", "tail"}, {"receipt", "gone"}});
  for (;;) {
    auto f = client_->Next();
    ASSERT_TRUE(f);
    if (f->command == "RECEIPT") break;
  }
  Produce(1, "late");
  EXPECT_FALSE(NextOf("tail", 2500ms));
}

// More tails than the threads that step them, each reading its own partitions.
TEST_F(KafkaLiveTailTest, SeveralTailsAtOnceEachGetTheirPartitionsRecords) {
  const std::vector<std::pair<std::string, std::string>> tails = {
      {"p0", R"({"broker":"lt","topicName":"live","partitions":[0]})"},
      {"p1", R"({"broker":"lt","topicName":"live","partitions":[1]})"},
      {"both", R"({"broker":"lt","topicName":"live","partitions":[1,0]})"},
      {"all", R"({"broker":"lt","topicName":"live"})"},
  };
  std::vector<std::string> destinations;
  for (const auto& [id, body] : tails) {
    auto v = json::Parse(Ask(body));
    ASSERT_TRUE(v && v->Find("topic"));
    destinations.push_back(v->Find("topic")->text());
  }
  for (size_t i = 0; i < tails.size(); ++i) {
    client_->Send("SUBSCRIBE", {{"id", tails[i].first}, {"destination", destinations[i]}});
  }
  // Each tail stands at the ends once it sent its first phase marker.
  std::map<std::string, bool> ready;
  std::map<std::string, std::vector<std::string>> got;
  auto take = [&](const websocket::Frame& f) {
    const std::string id = f.Header("subscription");
    auto v = json::Parse(f.body);
    ASSERT_TRUE(v) << f.body;
    const json::Value* e = v->Find("message");
    ASSERT_NE(e, nullptr) << f.body;
    const std::string type = e->Find("type")->text();
    if (type == "PHASE") ready[id] = true;
    if (type == "MESSAGE") got[id].push_back(e->Find("message")->Find("content")->text());
  };
  while (ready.size() < tails.size()) {
    auto f = client_->Next();
    ASSERT_TRUE(f) << ready.size() << " tails ready";
    take(*f);
  }
  Produce(0, "zero");
  Produce(1, "one");
  auto complete = [&] {
    return got["p0"].size() == 1 && got["p1"].size() == 1 && got["both"].size() == 2 &&
           got["all"].size() == 2;
  };
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (!complete() && std::chrono::steady_clock::now() < until) {
    auto f = client_->Next();
    ASSERT_TRUE(f);
    take(*f);
  }
  ASSERT_TRUE(complete());
  EXPECT_EQ(got["p0"], std::vector<std::string>{"zero"});
  EXPECT_EQ(got["p1"], std::vector<std::string>{"one"});
  std::sort(got["all"].begin(), got["all"].end());
  EXPECT_EQ(got["all"], (std::vector<std::string>{"one", "zero"}));
}

TEST_F(KafkaLiveTailTest, ATailThatCannotReadSendsOneTopicError) {
  for (const char* body :
       {R"({"broker":"lt","topicName":"missing"})", R"({"broker":"nobody","topicName":"live"})",
        R"({"broker":"lt","topicName":"live","partitions":[7]})"}) {
    Connect();
    auto reply = Ask(body);
    auto v = json::Parse(reply);
    ASSERT_TRUE(v) << body << " answered " << reply;
    ASSERT_NE(v->Find("topic"), nullptr) << reply;
    client_->Send("SUBSCRIBE", {{"id", "bad"}, {"destination", v->Find("topic")->text()}});
    auto f = NextOf("bad");
    ASSERT_TRUE(f) << body;
    EXPECT_EQ(f->body.rfind(R"({"topicError":{"message":")", 0), 0u) << f->body;
    EXPECT_FALSE(NextOf("bad", 1500ms)) << body;
  }
}

TEST_F(KafkaLiveTailTest, AReadRefusedByTheClusterEndsTheTailWithOneTopicError) {
  const std::string dest = "/user/queue/kafka/lt/live/default/default/0";
  ASSERT_EQ(Ask(R"({"broker":"lt","topicName":"live","partitions":[0]})"),
            R"({"topic":")" + dest + R"("})");
  client_->Send("SUBSCRIBE", {{"id", "tail"}, {"destination", dest}});
  auto first = NextOf("tail");
  ASSERT_TRUE(first);
  ASSERT_NE(first->body.find("PHASE"), std::string::npos) << first->body;
  cluster_->InjectError(tk::api::Fetch, 29, 3);  // topic authorization failed
  std::optional<websocket::Frame> f;
  const auto until = std::chrono::steady_clock::now() + 15s;
  do {
    f = NextOf("tail");
    ASSERT_TRUE(f);
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "no topicError";
  } while (f->body.find("topicError") == std::string::npos);
  EXPECT_EQ(f->body.rfind(R"({"topicError":{"message":")", 0), 0u) << f->body;
  EXPECT_FALSE(NextOf("tail", 2500ms));
}

TEST_F(KafkaLiveTailTest, ATopicDeletedDuringTheTailEndsItWithOneTopicError) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "doomed", .partitions = 2}));
  const std::string dest = "/user/queue/kafka/lt/doomed/default/default/all";
  ASSERT_EQ(Ask(R"({"broker":"lt","topicName":"doomed"})"), R"({"topic":")" + dest + R"("})");
  client_->Send("SUBSCRIBE", {{"id", "tail"}, {"destination", dest}});
  auto first = NextOf("tail");
  ASSERT_TRUE(first);
  ASSERT_NE(first->body.find("PHASE"), std::string::npos) << first->body;
  ASSERT_EQ(Call("DELETE", "/core/topics/lt/doomed").status, 200);
  const auto deleted = std::chrono::steady_clock::now();
  std::optional<websocket::Frame> f;
  do {
    f = NextOf("tail");
    ASSERT_TRUE(f) << "no topicError";
  } while (f->body.find("topicError") == std::string::npos &&
           std::chrono::steady_clock::now() - deleted < 12s);
  EXPECT_EQ(f->body.rfind(R"({"topicError":{"message":"topic doomed )", 0), 0u) << f->body;
  EXPECT_FALSE(NextOf("tail", 2500ms));
}

}  // namespace
}  // namespace vorn::testing
