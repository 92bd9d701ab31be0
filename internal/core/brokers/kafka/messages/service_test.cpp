// Reading, sending and purging against an in-memory fake of the client port: the windows of each
// partition (the tail when newest first), offset and date bounds, search, sort, the cut and the
// counts; records checked before anything is sent; purges up to the high watermark.
#include "internal/core/brokers/kafka/messages/service.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/messages/fake_client_test_support.hpp"
#include "internal/core/brokers/kafka/schemaregistry/fake_registry_test_support.hpp"
#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::kafka::messages {
namespace {

using namespace client;
using testing::FakeClient;
using testing::FakeTopic;

class MessageServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<MessageService>(testing::BrokersOver(&topic_), nullptr);
  }
  // "partition:offset" of each item, in order.
  std::vector<std::string> Read(const api::GetAllTopicMessagesParams& p,
                                models::KafkaTopicMessagesResponse* resp = nullptr) {
    auto r = service_->GetMessages({}, "k", "t", &p);
    EXPECT_TRUE(r) << r.error().Text();
    std::vector<std::string> out;
    if (!r) return out;
    for (const auto& m : r->items.value_or(std::vector<models::TopicMessage>{})) {
      out.push_back(std::to_string(m.partition) + ":" + std::to_string(m.offset));
    }
    if (resp != nullptr) *resp = *r;
    return out;
  }
  static api::GetAllTopicMessagesParams Forward() {
    api::GetAllTopicMessagesParams p;
    p.seek_direction = models::SeekDirection(models::SeekDirection::kForward);
    return p;
  }
  FakeTopic topic_;
  std::unique_ptr<MessageService> service_;
};

TEST(MessageWindowTest, Bounds) {
  struct Case {
    const char* name;
    int64_t low, high;
    std::optional<int64_t> from, to;
    std::optional<DateRange> dates;
    bool newest_first;
    std::optional<Window> want;
  };
  const std::vector<Case> cases = {
      {"whole small partition", 0, 10, {}, {}, {}, true, Window{0, 10}},
      {"empty partition", 5, 5, {}, {}, {}, true, std::nullopt},
      {"newest first keeps the tail", 0, 12000, {}, {}, {}, true, Window{7000, 12000}},
      {"oldest first keeps the head", 0, 12000, {}, {}, {}, false, Window{0, 5000}},
      {"to offset is exclusive", 0, 50, {}, 10, {}, true, Window{0, 10}},
      {"from offset beyond the end", 0, 50, 60, {}, {}, true, std::nullopt},
      {"from offset below the log start", 20, 50, 3, {}, {}, true, Window{20, 50}},
      {"dates narrow", 0, 50, {}, {}, DateRange{10, 30, false}, true, Window{10, 30}},
      {"no upper date bound", 0, 50, {}, {}, DateRange{10, -1, false}, true, Window{10, 50}},
      {"nothing after the lower date", 0, 50, {}, {}, DateRange{-1, -1, true}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    api::GetAllTopicMessagesParams p;
    p.from_offset = c.from;
    p.to_offset = c.to;
    EXPECT_EQ(WindowOf(c.low, c.high, p, c.dates ? &*c.dates : nullptr, c.newest_first, 5000),
              c.want)
        << c.name;
  }
}

TEST_F(MessageServiceTest, PartitionsMergedByOffsetAndCounted) {
  topic_.Fill(0, 10);
  topic_.Fill(1, 5);
  topic_.Fill(2, 3);
  models::KafkaTopicMessagesResponse resp;
  auto got = Read({}, &resp);
  ASSERT_EQ(got.size(), 18u);
  EXPECT_EQ(got.front(), "0:9");
  EXPECT_EQ(got.back(), "2:0");
  EXPECT_EQ(resp.metadata->messages_consumed, 18);
  EXPECT_EQ(resp.metadata->bytes_consumed, 18 * 1 + 10 * 2 + 8 * 2);  // values, then keys
  EXPECT_FALSE(resp.has_next.has_value());

  auto fwd = Read(Forward());
  ASSERT_EQ(fwd.size(), 18u);
  EXPECT_EQ(fwd.front(), "0:0");
  EXPECT_EQ(fwd.back(), "0:9");
}

TEST_F(MessageServiceTest, NewestFirstReadsTheTailOfTheWindow) {
  topic_.Fill(0, 12000);
  auto got = Read({});
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), "0:11999");
  EXPECT_EQ(got.back(), "0:11900");
  ASSERT_EQ(topic_.reads.size(), 1u);  // only the tail was fetched
  EXPECT_EQ(topic_.reads[0].start, 11900);

  auto fwd = Read(Forward());
  ASSERT_EQ(fwd.size(), 100u);
  EXPECT_EQ(fwd.front(), "0:0");
  EXPECT_EQ(fwd.back(), "0:99");

  auto past_every_end = Forward();
  past_every_end.partitions = std::vector<int64_t>{0};
  past_every_end.from_offset = INT64_MAX;
  EXPECT_TRUE(Read(past_every_end).empty());
}

TEST_F(MessageServiceTest, SearchWalksTheWindowUntilEnoughMatch) {
  topic_.Fill(0, 3000);
  // Every 20th record of the window matches: 150 in all, the newest 100 from offset 1000 up.
  for (auto& r : topic_.parts[0].records) {
    if (r.offset % 20 == 0) r.value = "Order PAID " + std::to_string(r.offset);
  }
  api::GetAllTopicMessagesParams p;
  p.search = "paid";
  models::KafkaTopicMessagesResponse resp;
  auto got = Read(p, &resp);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), "0:2980");
  EXPECT_EQ(got.back(), "0:1000");
  int64_t bytes = 0;
  for (const auto& m : *resp.items) bytes += *m.key_size + *m.value_size;
  EXPECT_EQ(resp.metadata->bytes_consumed, bytes);
  EXPECT_EQ(topic_.reads.back().start, 1000);  // stopped once enough matched, before offset 0
}

TEST_F(MessageServiceTest, SearchOnKeyAndContentNotHeaders) {
  topic_.Fill(0, 4);
  auto& recs = topic_.parts[0].records;
  recs[0].key = "customer-Ünïcode";
  recs[1].value = "the CUSTOMER paid";
  recs[2].headers = {{"customer", "yes"}};
  recs[3].value.reset();  // a null value
  api::GetAllTopicMessagesParams p;
  p.search = "CUSTOMER";
  EXPECT_EQ(Read(p), (std::vector<std::string>{"0:1", "0:0"}));
  p.search = "ÜNÏ";
  EXPECT_EQ(Read(p), (std::vector<std::string>{"0:0"}));

  models::KafkaTopicMessagesResponse resp;
  Read({}, &resp);
  const auto& null_value = resp.items->front();  // offset 3
  EXPECT_EQ(null_value.content, "");
  EXPECT_EQ(null_value.value_size, 0);
  EXPECT_FALSE(null_value.headers.has_value());
  EXPECT_FALSE(null_value.headers_size.has_value());
  const auto& with_header = (*resp.items)[1];
  EXPECT_EQ(with_header.headers->at("customer"), "yes");
  EXPECT_EQ(with_header.headers_size, 11);
}

// The answer written from the records' bytes in place reads exactly as the messages encoded:
// absent keys and values, headers repeated and out of order, no time, a time shared with the record
// before, texts needing escapes.
TEST_F(MessageServiceTest, AnswerWrittenInPlaceIsTheMessagesEncoded) {
  topic_.Fill(0, 6);
  auto& recs = topic_.parts[0].records;
  recs[0].key.reset();
  recs[0].value.reset();
  recs[1].headers = {{"z", "last"}, {"a", std::nullopt}, {"z", "wins"}, {"m", ""}};
  recs[2].timestamp_ms = 0;
  recs[3].timestamp_ms = -1;
  recs[4].value = std::string("quote \" back \\ <b>&amp;\n\x01 \xff\xfe \u2028 \0end", 37);
  recs[5].key = "\xc3";  // a cut UTF-8 sequence
  recs[5].timestamp_ms = recs[4].timestamp_ms;
  ASSERT_NE(recs[4].timestamp_ms, recs[1].timestamp_ms);
  MessagePage page;
  for (const auto& r : recs) page.items.push_back(client::ViewOf(r));
  models::KafkaTopicMessagesResponse want;
  want.items = std::vector<models::TopicMessage>{};
  int64_t bytes = 0;
  for (const auto& r : recs) {
    want.items->push_back(ToMessage(r));
    bytes += *want.items->back().key_size + *want.items->back().value_size;
  }
  want.metadata = models::KafkaTopicMessageConsuming{};
  want.metadata->bytes_consumed = bytes;
  want.metadata->messages_consumed = 6;
  auto encoded = json::Encode(want);
  ASSERT_TRUE(encoded);
  auto written = MessagesJSON(page);
  ASSERT_TRUE(written) << written.error().Text();
  EXPECT_EQ(*written, *encoded);
  EXPECT_NE(written->find(R"("headers":{"a":"","m":"","z":"wins"},"headersSize":12)"),
            std::string::npos)
      << *written;
  EXPECT_EQ(MessagesJSON({}).value_or(""),
            R"({"items":[],"metadata":{"bytesConsumed":0,"messagesConsumed":0}})");
}

TEST_F(MessageServiceTest, PartitionListReadOnceAndUnknownSkipped) {
  topic_.Fill(0, 3);
  topic_.Fill(1, 2);
  api::GetAllTopicMessagesParams p;
  p.partitions = std::vector<int64_t>{1, 1, 7};
  EXPECT_EQ(Read(p), (std::vector<std::string>{"1:1", "1:0"}));
  ASSERT_EQ(topic_.reads.size(), 1u);
}

TEST_F(MessageServiceTest, DateBoundsThroughOffsetsByTime) {
  topic_.Fill(0, 10);  // times 1000, 1010, ..., 1090
  api::GetAllTopicMessagesParams p = Forward();
  p.from_date = Time::FromUnixNanos(1020'000'000);
  p.to_date = Time::FromUnixNanos(1050'000'000);
  EXPECT_EQ(Read(p), (std::vector<std::string>{"0:2", "0:3", "0:4"}));
  p.to_date = Time::FromUnixNanos(9999'000'000);  // after every record: no upper bound
  EXPECT_EQ(Read(p).size(), 8u);
  p.from_date = Time::FromUnixNanos(9999'000'000);  // after every record: nothing
  EXPECT_TRUE(Read(p).empty());
  topic_.times_fail = true;  // the dates are dropped
  EXPECT_EQ(Read(p).size(), 10u);
}

TEST_F(MessageServiceTest, ReadFailuresBeforeThePartitions) {
  EXPECT_EQ(service_->GetMessages({}, "k", "", nullptr).error().Text(), "topic name is required");
  EXPECT_EQ(service_->GetMessages({}, "nope", "t", nullptr).error().Text(),
            "kafka cluster not found: nope");
  auto missing = service_->GetMessages({}, "k", "other", nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text().rfind("topic other error: [3]", 0), 0u)
      << missing.error().Text();
}

TEST_F(MessageServiceTest, SendChecksTheRecordFirst) {
  topic_.Fill(0, 0);
  topic_.Fill(2, 0);
  models::KafkaMessage m;
  m.partition = 2;
  m.key = "id";
  m.content = "body";
  m.headers = std::map<std::string, std::string>{{"h", "1"}};
  ASSERT_TRUE(service_->SendMessage({}, "k", "t", m));
  ASSERT_EQ(topic_.produced.size(), 1u);
  EXPECT_EQ(topic_.produced[0].partition, 2);
  EXPECT_EQ(topic_.produced[0].key, "id");
  ASSERT_EQ(topic_.produced[0].headers.size(), 1u);

  models::KafkaMessage bare;  // no key, no content: null both
  ASSERT_TRUE(service_->SendMessage({}, "k", "t", bare));
  EXPECT_FALSE(topic_.produced[1].key.has_value());
  EXPECT_FALSE(topic_.produced[1].value.has_value());

  struct Case {
    const char* name;
    models::KafkaMessage message;
    std::string error;
  };
  models::KafkaMessage big;
  big.content = std::string(kMaxRecordBytes - 2, 'x');
  big.key = "abc";
  models::KafkaMessage missing_partition;
  missing_partition.partition = 5;
  models::KafkaMessage negative;
  negative.partition = -1;
  const std::vector<Case> cases = {
      {"over the limit", big,
       "failed to send message: record of 1048577 bytes exceeds the limit of 1048576 bytes"},
      {"partition the topic lacks", missing_partition,
       "failed to send message: topic t has no partition 5"},
      {"negative partition", negative, "failed to send message: topic t has no partition -1"},
  };
  for (const auto& c : cases) {
    auto s = service_->SendMessage({}, "k", "t", c.message);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().Text(), c.error) << c.name;
  }
  EXPECT_EQ(topic_.produced.size(), 2u);  // nothing more was sent

  topic_.produce_error = "[19] NOT_ENOUGH_REPLICAS: refused";
  auto refused = service_->SendMessage({}, "k", "t", bare);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "failed to send message: [19] NOT_ENOUGH_REPLICAS: refused");
  EXPECT_EQ(service_->SendMessage({}, "nope", "t", bare).error().Text(),
            "kafka cluster not found: nope");
}

TEST_F(MessageServiceTest, ImportSendsAllOrNothing) {
  topic_.Fill(1, 0);
  EXPECT_EQ(service_->ImportMessages({}, "k", "", {}).error().Text(), "topic name is required");
  EXPECT_TRUE(service_->ImportMessages({}, "nope", "t", {}));  // nothing to send, no lookup
  std::vector<models::KafkaMessage> list(3);
  list[1].partition = 1;
  list[2].partition = 4;
  auto bad = service_->ImportMessages({}, "k", "t", list);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "failed to import messages: topic t has no partition 4");
  EXPECT_TRUE(topic_.produced.empty());
  list.pop_back();
  ASSERT_TRUE(service_->ImportMessages({}, "k", "t", list));
  ASSERT_EQ(topic_.produced.size(), 2u);
  EXPECT_EQ(topic_.produced[1].partition, 1);
}

// An import whose records name the SchemaRegistry serializer frames each of them by the latest
// schema of its subject, read from the registry once for the whole list.
TEST_F(MessageServiceTest, ImportReadsEachSubjectsSchemaOnce) {
  kafka::testing::FakeRegistry reg;
  reg.Add("t-key", R"({"type":"object"})", "JSON");
  reg.Add("t-value", R"("long")");
  auto brokers = testing::BrokersOver(&topic_, reg.URL());
  kafka::testing::CapturedLog log;
  MessageService service(brokers, nullptr);
  service.SetSchemaRegistry(std::make_shared<schemaregistry::Service>(brokers, log.Logger()));
  topic_.Fill(0, 0);
  std::vector<models::KafkaMessage> list(3);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].key = R"({"n":)" + std::to_string(i) + "}";
    list[i].key_serde = "SchemaRegistry";
    list[i].content = std::to_string(i);
    list[i].value_serde = "SchemaRegistry";
  }
  auto imported = service.ImportMessages({}, "k", "t", list);
  ASSERT_TRUE(imported) << imported.error().Text();
  ASSERT_EQ(topic_.produced.size(), 3u);
  EXPECT_EQ(topic_.produced[2].key, std::string("\0\0\0\0\x01", 5) + R"({"n":2})");
  EXPECT_EQ(topic_.produced[2].value, std::string("\0\0\0\0\x02\x04", 6));
  std::map<std::string, int> reads;
  for (const auto& line : reg.Fixture().Lines()) ++reads[line];
  EXPECT_EQ(reads,
            (std::map<std::string, int>{{"GET /subjects/t-key/versions/-1?deleted=false", 1},
                                        {"GET /subjects/t-value/versions/-1?deleted=false", 1}}));
}

TEST_F(MessageServiceTest, PurgeUpToTheHighWatermarkPerPartition) {
  topic_.Fill(0, 3);
  topic_.Fill(1, 3);
  topic_.Fill(2, 3);
  auto r = service_->DeleteMessages({}, "k", "t", {2, 0, 2, 9});
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].partition, 0);
  EXPECT_EQ((*r)[0].error, "");
  EXPECT_EQ((*r)[1].partition, 2);
  EXPECT_EQ((*r)[2].partition, 9);
  EXPECT_EQ((*r)[2].error, "topic t has no partition 9");
  ASSERT_EQ(topic_.deleted.size(), 2u);
  EXPECT_EQ(topic_.deleted[0].second, -1);

  auto all = service_->DeleteMessages({}, "k", "t", {});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[1].error, "[87] POLICY_VIOLATION: refused");
  EXPECT_EQ(topic_.alter_calls, 0);  // retention never changed
}

}  // namespace
}  // namespace vorn::kafka::messages
