// Streams, groups, consumers and messages, and the handlers' paging, against the tests' real
// Redis server.
#include <chrono>
#include <map>
#include <thread>

#include "internal/core/brokers/redis/handler/handlers.hpp"
#include "internal/core/brokers/redis/service/message_service.hpp"
#include "internal/core/brokers/redis/service/stream_service.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/utils/message_series.hpp"
#include "internal/platform/base/threads_test_support.hpp"
#include "tests/redis/redis_fixture.hpp"

namespace vorn::redis::testing {
namespace {

using namespace std::chrono_literals;

class StreamsTest : public RedisTest {
 protected:
  void SetUp() override {
    RedisTest::SetUp();
    streams_ = std::make_shared<StreamService>(brokers_);
    groups_ = std::make_shared<GroupService>(brokers_);
    consumers_ = std::make_shared<ConsumerService>(brokers_);
    messages_ = std::make_shared<MessageService>(brokers_, consumers_, nullptr, stop_.get_token());
  }
  void TearDown() override {
    messages_->Shutdown();
    RedisTest::TearDown();
  }
  models::RedisMessage Message(std::string payload) {
    models::RedisMessage m;
    m.payload = std::move(payload);
    m.type = "REDIS";
    return m;
  }
  std::vector<models::RedisMessageDto> Read(const std::string& search = "",
                                            std::optional<Time> from = std::nullopt,
                                            std::optional<Time> to = std::nullopt,
                                            bool read_only = false) {
    auto r = messages_->GetMessages({}, "plain", "stream_s", "group", search, 100000, 1000, from,
                                    to, read_only);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? *r : std::vector<models::RedisMessageDto>{};
  }
  std::stop_source stop_;
  std::shared_ptr<StreamService> streams_;
  std::shared_ptr<GroupService> groups_;
  std::shared_ptr<ConsumerService> consumers_;
  std::shared_ptr<MessageService> messages_;
};

TEST_F(StreamsTest, StreamsAndGroupsWithTheirRefusals) {
  ASSERT_TRUE(streams_->CreateStream({}, "plain", "orders"));
  auto again = streams_->CreateStream({}, "plain", "orders");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "Stream orders already exists");
  auto listed = streams_->GetStreams({}, "plain", std::string("ORD"), false);
  ASSERT_TRUE(listed && listed->size() == 1u);
  EXPECT_EQ(*(*listed)[0].name, "stream_orders");
  EXPECT_EQ(*(*listed)[0].group_count, 1);

  auto has_children = streams_->DeleteStream({}, "plain", "stream_orders", false);
  ASSERT_FALSE(has_children);
  EXPECT_EQ(has_children.error().Text(), "Stream stream_orders has children");

  EXPECT_FALSE(groups_->CreateGroup({}, "plain", "stream_missing", "g"));
  auto dup = groups_->CreateGroup({}, "plain", "stream_orders", "group");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Text(), "Group with name group already exists");
  ASSERT_TRUE(groups_->CreateGroup({}, "plain", "stream_orders", "Group"));
  ASSERT_TRUE(consumers_->CreateConsumer({}, "plain", "stream_orders", "Group", "c1"));
  ASSERT_TRUE(consumers_->CreateConsumer({}, "plain", "stream_orders", "Group", "c1"));
  auto busy = groups_->DeleteGroup({}, "plain", "stream_orders", "Group", false);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Text(), "Group Group has children");
  EXPECT_TRUE(groups_->DeleteGroup({}, "plain", "stream_orders", "nothing", false));
  ASSERT_TRUE(groups_->DeleteGroup({}, "plain", "stream_orders", "Group", true));
  ASSERT_TRUE(streams_->DeleteStream({}, "plain", "stream_orders", true));
  EXPECT_EQ(Cmd({"EXISTS", "stream_orders"}).integer, 0);
}

TEST_F(StreamsTest, PendingCountsConsumersQueuesAndAForeignKey) {
  Cmd({"XGROUP", "CREATE", "stream_a", "g1", "0", "MKSTREAM"});
  Cmd({"XGROUP", "CREATE", "stream_a", "g2", "0"});
  Cmd({"XGROUP", "CREATE", "stream_b", "g1", "0", "MKSTREAM"});
  for (int i = 0; i < 4; ++i) Cmd({"XADD", "stream_a", "*", "f", "v"});
  Cmd({"XREADGROUP", "GROUP", "g1", "c", "COUNT", "3", "STREAMS", "stream_a", ">"});
  Cmd({"XREADGROUP", "GROUP", "g2", "consumerX", "COUNT", "4", "STREAMS", "stream_a", ">"});
  auto listed = streams_->GetStreams({}, "plain", std::nullopt, false);
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& s : *listed) {
    if (*s.name == "stream_a") {
      EXPECT_EQ(*s.pending, 7);
      EXPECT_EQ(*s.length, 4);
    }
  }
  auto queues = groups_->GetAllQueues({}, "plain");
  ASSERT_TRUE(queues);
  EXPECT_EQ(queues->size(), 3u);
  auto found = consumers_->GetConsumers({}, "plain", "stream_a", "g2", "CONSUMERx");
  ASSERT_TRUE(found && found->size() == 1u);
  EXPECT_EQ(*(*found)[0].pending, 4);
  auto all = consumers_->GetBrokerConsumers({}, "plain");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
  // A "stream_" key of another type fails every listing over the streams.
  Cmd({"SET", "stream_text", "x"});
  EXPECT_FALSE(streams_->GetStreams({}, "plain", std::nullopt, false));
  EXPECT_FALSE(groups_->GetAllQueues({}, "plain"));
  EXPECT_FALSE(consumers_->GetBrokerConsumers({}, "plain"));
}

TEST_F(StreamsTest, SendReadAndAcknowledge) {
  ASSERT_TRUE(streams_->CreateStream({}, "plain", "s"));
  auto m = Message("hello <world> & more");
  m.headers = std::map<std::string, std::string>{{"kind", "greeting"}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(messages_->SendMessage({}, "plain", "stream_s", "group", m));
    std::this_thread::sleep_for(3ms);  // one probe consumer per send
  }
  auto consumers = consumers_->GetConsumers({}, "plain", "stream_s", "group", "");
  ASSERT_TRUE(consumers);
  ASSERT_EQ(consumers->size(), 3u);
  for (const auto& c : *consumers) {
    EXPECT_EQ(c.name->rfind(kProbeConsumerPrefix, 0), 0u);
    EXPECT_EQ(*c.pending, 1);
  }
  auto read = Read();
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(*read[0].payload, "hello <world> & more");
  EXPECT_EQ(read[0].headers->at("kind"), "greeting");
  EXPECT_FALSE(*read[0].read);
  ASSERT_TRUE(read[0].timestamp);
  // The stored record escapes <, > and & and carries the type and the send time.
  auto range = Cmd({"XRANGE", "stream_s", "-", "+", "COUNT", "1"});
  const std::string stored = range.elements[0].elements[1].elements[1].str;
  EXPECT_NE(stored.find(R"(\u003cworld\u003e \u0026 more)"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("type":"REDIS")"), std::string::npos) << stored;

  EXPECT_EQ(Read("nothing greet").size(), 3u);  // a header key's or value's word
  EXPECT_TRUE(Read("nothing").empty());
  EXPECT_TRUE(Read("", std::nullopt, std::nullopt, true).empty());
  EXPECT_TRUE(Read("", read[0].timestamp->Add(1h).value()).empty());
  EXPECT_EQ(Read("", std::nullopt, read[0].timestamp->Add(1h).value()).size(), 3u);

  const std::string id = *read[0].id;
  ASSERT_TRUE(messages_->ReadMessage({}, "plain", "stream_s", "group", id));
  EXPECT_EQ(Read().size(), 2u);
  auto single = messages_->GetMessage({}, "plain", "stream_s", "group", "someone", id);
  ASSERT_TRUE(single && *single);
  EXPECT_EQ(*(*single)->id, id);
  EXPECT_EQ(*(*single)->consumer_name, "someone");

  // A send to a missing stream adds nothing; to a missing group it adds and returns soon.
  EXPECT_FALSE(messages_->SendMessage({}, "plain", "stream_none", "group", m));
  EXPECT_EQ(Cmd({"EXISTS", "stream_none"}).integer, 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(messages_->SendMessage({}, "plain", "stream_s", "no-group", m));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(Cmd({"XLEN", "stream_s"}).integer, 4);
}

// Pending entries another writer added (written by a direct client) are listed with their fields
// as they are, beside this system's records; a read by an id the stream lacks finds nothing, not
// the next entry.
TEST_F(StreamsTest, EntriesOfOtherWritersAreListedRawAndAMissingIdIsNotFound) {
  ASSERT_TRUE(streams_->CreateStream({}, "plain", "s"));
  const std::string foreign = Cmd({"XADD", "stream_s", "*", "name", "alice", "age", "30"}).str;
  const std::string text = Cmd({"XADD", "stream_s", "*", "data", "not json"}).str;
  const std::string braces = Cmd({"XADD", "stream_s", "*", "*", "{not json either"}).str;
  ASSERT_TRUE(messages_->SendMessage({}, "plain", "stream_s", "group", Message("ours")));
  Cmd({"XREADGROUP", "GROUP", "group", "reader", "COUNT", "10", "STREAMS", "stream_s", ">"});
  auto read = Read();
  ASSERT_EQ(read.size(), 4u);
  std::map<std::string, std::map<std::string, std::string>> raw;
  std::string payload;
  for (const auto& m : read) {
    if (m.fields) raw[*m.id] = *m.fields;
    if (m.payload) payload = *m.payload;
  }
  EXPECT_EQ(raw, (std::map<std::string, std::map<std::string, std::string>>{
                     {foreign, {{"name", "alice"}, {"age", "30"}}},
                     {text, {{"data", "not json"}}},
                     {braces, {{"*", "{not json either"}}}}));
  EXPECT_EQ(payload, "ours");

  auto one = messages_->GetMessage({}, "plain", "stream_s", "group", "reader", foreign);
  ASSERT_TRUE(one && *one) << (one ? "none" : one.error().Text());
  EXPECT_EQ((*one)->fields->at("name"), "alice");
  // An id before the first entry names no entry.
  auto missing = messages_->GetMessage({}, "plain", "stream_s", "group", "reader", "1-1");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(StreamsTest, TheProbeOfASendWhoseEntryAnotherReaderTookEndsAtItsLimit) {
  ASSERT_TRUE(streams_->CreateStream({}, "plain", "s"));
  // Another reader of the group waits for new entries: the server hands it the sent entry at
  // once, and the send's own read then finds nothing left to deliver.
  std::thread other([&] {
    client::Client c(ClientSettings(Broker("plain")));
    auto r = c.Do({}, {"XREADGROUP", "GROUP", "group", "other", "BLOCK", "5000", "STREAMS",
                       "stream_s", ">"},
                  10s);
    EXPECT_TRUE(r && !r->IsNil());
  });
  for (int i = 0; i < 100; ++i) {
    auto clients = Cmd({"CLIENT", "LIST"}).str;
    if (clients.find("cmd=xreadgroup") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(messages_->SendMessage({}, "plain", "stream_s", "group", Message("taken")));
  other.join();
  // The probe's own wait (1 s), well before the read limit behind it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

TEST_F(StreamsTest, RepeatedSendsRunInTheBackground) {
  ASSERT_TRUE(streams_->CreateStream({}, "plain", "s"));
  auto m = Message("again");
  m.iteration = 3;
  ASSERT_TRUE(messages_->SendMessage({}, "plain", "stream_s", "group", m));
  for (int i = 0; i < 100 && Cmd({"XLEN", "stream_s"}).integer < 3; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(Cmd({"XLEN", "stream_s"}).integer, 3);
  // A long interval is cut short by shutdown.
  m.interval = "P1D";
  ASSERT_TRUE(messages_->SendMessage({}, "plain", "stream_s", "group", m));
  const auto start = std::chrono::steady_clock::now();
  messages_->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(Cmd({"XLEN", "stream_s"}).integer, 4);
}

// Repeated sends run as message series, as those of the other kinds do: at most 32 at once (the
// first message of a refused one is sent), at most 10000 messages each, on no thread beyond them.
TEST_F(StreamsTest, RepeatedSendsAreBoundedSeries) {
  ASSERT_TRUE(streams_->CreateStream({}, "plain", "s"));
  auto m = Message("again");
  m.iteration = 10001;
  EXPECT_EQ(messages_->SendMessage({}, "plain", "stream_s", "group", m).error().Text(),
            "iteration must not exceed 10000");
  EXPECT_EQ(Cmd({"XLEN", "stream_s"}).integer, 0);
  const size_t threads_before = vorn::testing::ThreadsOfThisProcess();
  m.iteration = 2;
  m.interval = "P1D";
  for (size_t i = 0; i < core::utils::kMaxRunningSeries; ++i) {
    auto st = messages_->SendMessage({}, "plain", "stream_s", "group", m);
    ASSERT_TRUE(st) << i << ": " << st.error().Text();
  }
  auto refused = messages_->SendMessage({}, "plain", "stream_s", "group", m);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "too many message series running (32); the first message was sent");
  EXPECT_EQ(Cmd({"XLEN", "stream_s"}).integer, 33);
  EXPECT_LE(vorn::testing::ThreadsNow(), threads_before + core::utils::kMaxRunningSeries);
  const auto start = std::chrono::steady_clock::now();
  messages_->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(RedisMessageRecordTest, TimesPrefixesAndSearchWords) {
  const int64_t id_ms = 1'700'000'000'000;
  const std::string id = std::to_string(id_ms) + "-0";
  auto ms = [](const std::optional<Time>& t) { return *t->UnixNanos() / 1'000'000; };
  EXPECT_EQ(ms(ResolveMessageTimestamp(id_ms + 30'000, id)), id_ms + 30'000);
  EXPECT_EQ(ms(ResolveMessageTimestamp(id_ms + 61'000, id)), id_ms);
  EXPECT_EQ(ms(ResolveMessageTimestamp(std::nullopt, id)), id_ms);
  EXPECT_FALSE(ResolveMessageTimestamp(std::nullopt, "0-1"));
  std::vector<client::Reply> fields(2);
  fields[1].str = R"(junk{"payload":"p","headers":{"Key":"v"}})";
  auto m = ConvertMessage(id, fields, "stream_s", "g", "c");
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(*m->payload, "p");
  EXPECT_TRUE(MatchSearchPattern(*m, "zzz Key"));
  EXPECT_TRUE(MatchSearchPattern(*m, "zzz "));
  EXPECT_FALSE(MatchSearchPattern(*m, "key"));
  EXPECT_EQ(core::params::Service::ReplaceInContent("{{a}} ${a} {a}", {{"a", "1"}}), "1 1 {a}");
}

TEST_F(StreamsTest, HandlersSortAndPage) {
  for (int i = 0; i < 25; ++i) {
    Cmd({"XGROUP", "CREATE", "stream_" + std::string(1, static_cast<char>('a' + i)), "g", "0",
         "MKSTREAM"});
  }
  RedisStreamHandler h(streams_);
  auto page = [&](std::optional<int64_t> p, std::optional<int64_t> per) {
    api::GetRedisStreamsRequestObject req;
    req.broker_name = "plain";
    req.params.page = p;
    req.params.per_page = per;
    auto r = h.GetRedisStreams({}, req);
    EXPECT_FALSE(r.error());
    return *std::dynamic_pointer_cast<const api::GetRedisStreams200JSONResponse>(r.object());
  };
  auto first = page(std::nullopt, std::nullopt);
  EXPECT_EQ(*first.page_count, 3);
  ASSERT_EQ(first.items->size(), 10u);
  EXPECT_EQ(*(*first.items)[0].name, "stream_a");
  EXPECT_EQ(*page(0, 10).items->front().name, "stream_a");
  // A page size of 0 or less uses the default.
  EXPECT_EQ(page(1, 0).items->size(), 10u);
  EXPECT_EQ(*page(1, -3).page_count, 3);
  auto beyond = page(9, 10);
  EXPECT_TRUE(beyond.items->empty());
  EXPECT_EQ(*beyond.page_count, 3);

  // Messages: page 2 of 10 out of 25 pending entries, and a further page exists.
  Cmd({"XGROUP", "CREATE", "stream_m", "group", "0", "MKSTREAM"});
  for (int i = 0; i < 25; ++i) Cmd({"XADD", "stream_m", "*", "*", R"({"payload":"x"})"});
  Cmd({"XREADGROUP", "GROUP", "group", "c", "STREAMS", "stream_m", ">"});
  RedisMessageHandler mh(messages_);
  api::GetRedisMessagesRequestObject req;
  req.broker_name = "plain";
  req.stream_name = "stream_m";
  req.group_name = "group";
  req.params.page = 2;
  auto r = mh.GetRedisMessages({}, req);
  ASSERT_FALSE(r.error()) << r.error()->Text();
  auto msgs = *std::dynamic_pointer_cast<const api::GetRedisMessages200JSONResponse>(r.object());
  EXPECT_EQ(msgs.items->size(), 10u);
  EXPECT_TRUE(*msgs.has_next);
  req.params.page = 3;
  r = mh.GetRedisMessages({}, req);
  msgs = *std::dynamic_pointer_cast<const api::GetRedisMessages200JSONResponse>(r.object());
  EXPECT_EQ(msgs.items->size(), 5u);
  EXPECT_FALSE(*msgs.has_next);

  api::GetRedisStreamsRequestObject unknown;
  unknown.broker_name = "nope";
  auto err = h.GetRedisStreams({}, unknown);
  ASSERT_TRUE(err.error());
  EXPECT_EQ(err.error()->Text(), "redis broker not found: nope");
}

}  // namespace
}  // namespace vorn::redis::testing
