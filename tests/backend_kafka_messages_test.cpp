// The Kafka message routes of the running backend against the Kafka test broker: sends (once and
// repeated), bad input refused with nothing sent, reads from the query, import to a topic named
// in the path, purge per partition.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_text.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/support/kafka_backend.hpp"
#include "tests/support/kafka_consumer.hpp"
#include "tests/support/process.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;
namespace tk = vorn::testing::kafka;

class KafkaMessageRoutesTest : public KafkaBackendTest<KafkaMessageRoutesTest> {
 protected:
  static void SetUpTestSuite() {
    StartKafkaBackend(VORN_BINARY, "msgs");
    ASSERT_TRUE(cluster_->CreateTopic({.name = "orders", .partitions = 2}));
    ASSERT_TRUE(cluster_->CreateTopic({.name = "import", .partitions = 1}));
  }
  static int64_t High(const std::string& topic, int p) {
    return cluster_->HighWatermark(topic, p).value_or(-1);
  }
};

const std::string kBase = "/core/kafka/messages/msgs";

TEST_F(KafkaMessageRoutesTest, SendOnceAndRepeated) {
  const int64_t before = High("orders", 1);
  auto once =
      Call("POST", kBase + "/orders",
           R"({"partition":1,"key":"k","content":"hello","headers":{"h":"v"},"type":"KAFKA"})");
  ASSERT_EQ(once.status, 200) << once.body;
  EXPECT_EQ(once.body, R"({"count":1,"status":"sent"})"
                       "\n");
  EXPECT_EQ(High("orders", 1), before + 1);

  auto repeated =
      Call("POST", kBase + "/orders", R"({"partition":1,"content":"again","iteration":"3"})");
  ASSERT_EQ(repeated.status, 200) << repeated.body;
  EXPECT_NE(repeated.body.find(R"("count":3)"), std::string::npos) << repeated.body;
  for (int i = 0; i < 100 && High("orders", 1) < before + 4; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(High("orders", 1), before + 4);

  // A topic named like the import path's last segment stays sendable.
  auto named_import = Call("POST", kBase + "/import", R"({"content":"x"})");
  ASSERT_EQ(named_import.status, 200) << named_import.body;
  EXPECT_EQ(High("import", 0), 1);
}

TEST_F(KafkaMessageRoutesTest, BadInputSendsNothing) {
  const int64_t p0 = High("orders", 0), p1 = High("orders", 1);
  const std::string big(1024 * 1024 + 1, 'x');
  struct Case {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"not json", 400, "invalid request body"},
      {R"({"partition":"1"})", 400, "invalid request body"},
      {R"({"partition":0,"interval":"-PT1S","iteration":2})", 400, "interval must not be negative"},
      {R"({"partition":0,"iteration":20000})", 400, "iteration must not exceed 10000"},
      {R"({"partition":7})", 500, "failed to send message: topic orders has no partition 7"},
      {R"({"partition":0,"content":")" + big + R"("})", 500,
       "failed to send message: record of 1048577 bytes exceeds the limit of 1048576 bytes"},
  };
  for (const auto& c : cases) {
    auto a = Call("POST", kBase + "/orders", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.substr(0, 60) << ": " << a.body;
    EXPECT_EQ(a.body, R"({"error":")" + c.error + "\"}\n") << c.body.substr(0, 60);
  }
  auto bad_import = Call("POST", kBase + "/orders/all", R"({"partition":0})");
  EXPECT_EQ(bad_import.status, 400) << bad_import.body;
  auto missing = Call("POST", kBase + "/orders/all", R"([{"partition":0},{"partition":5}])");
  EXPECT_EQ(missing.status, 500) << missing.body;
  EXPECT_EQ(missing.body,
            R"({"error":"failed to import messages: topic orders has no partition 5"})"
            "\n");
  EXPECT_EQ(High("orders", 0), p0);
  EXPECT_EQ(High("orders", 1), p1);
}

TEST_F(KafkaMessageRoutesTest, ImportReadAndPurge) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "ledger", .partitions = 2}));
  auto imported = Call("POST", kBase + "/ledger/all",
                       R"([{"partition":0,"key":"a","content":"first"},)"
                       R"({"partition":0,"content":"second"},{"partition":1,"content":"third"}])");
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(imported.body, R"({"count":3,"status":"imported"})"
                           "\n");

  auto all = Call("GET", kBase + "/ledger?seekDirection=FORWARD&partitions=0,x");
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_LT(all.body.find("first"), all.body.find("second")) << all.body;
  EXPECT_EQ(all.body.find("third"), std::string::npos) << all.body;
  EXPECT_NE(all.body.find(R"("messagesConsumed":2)"), std::string::npos) << all.body;
  auto none = Call("GET", kBase + "/ledger?toOffset=abc");
  ASSERT_EQ(none.status, 200) << none.body;
  EXPECT_NE(none.body.find(R"("messagesConsumed":0)"), std::string::npos) << none.body;
  auto searched = Call("GET", kBase + "/ledger?search=THIRD");
  EXPECT_NE(searched.body.find(R"("messagesConsumed":1)"), std::string::npos) << searched.body;

  auto purged = Call("DELETE", kBase + "/ledger?partitions=0");
  ASSERT_EQ(purged.status, 200) << purged.body;
  EXPECT_EQ(purged.body,
            R"({"partitions":[{"partition":0}],"status":"deleted","topicName":"ledger"})"
            "\n");
  auto left = Call("GET", kBase + "/ledger");
  EXPECT_NE(left.body.find(R"("messagesConsumed":1)"), std::string::npos) << left.body;
  EXPECT_NE(left.body.find("third"), std::string::npos) << left.body;

  auto unknown = Call("DELETE", kBase + "/ledger?partitions=9");
  EXPECT_EQ(unknown.status, 500) << unknown.body;
  EXPECT_NE(unknown.body.find("partition 9: topic ledger has no partition 9"), std::string::npos)
      << unknown.body;
  auto no_broker = Call("GET", "/core/kafka/messages/nope/ledger");
  EXPECT_EQ(no_broker.status, 500);
  EXPECT_EQ(no_broker.body, R"({"error":"kafka cluster not found: nope"})"
                            "\n");
}

// Placeholders of the send's parameters in content, key and header values (never header names),
// each record of a series with its own generated values.
TEST_F(KafkaMessageRoutesTest, PlaceholdersFilledInEveryRecordOfASeries) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "filled", .partitions = 1}));
  auto sent = Call("POST", kBase + "/filled",
                   R"({"content":"id {{s}} and ${s} of {{u}}","key":"k-${s}",)"
                   R"("headers":{"trace-{{s}}":"t-{{s}}"},"iteration":3,)"
                   R"("params":[{"key":"s","value":{"type":"STRING","value":"fixed"}},)"
                   R"({"key":"u","value":{"type":"RANDOM_UUID"}}]})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  for (int i = 0; i < 100 && High("filled", 0) < 3; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(High("filled", 0), 3);

  auto read = Call("GET", kBase + "/filled?seekDirection=FORWARD");
  ASSERT_EQ(read.status, 200) << read.body;
  auto v = json::Parse(read.body);
  ASSERT_TRUE(v) << read.body;
  const auto& items = v->Find("items")->array();
  ASSERT_EQ(items.size(), 3u) << read.body;
  std::set<std::string> ids;
  for (const auto& m : items) {
    const std::string content = m.Find("content")->text();
    const std::string prefix = "id fixed and fixed of ";
    ASSERT_EQ(content.rfind(prefix, 0), 0u) << content;
    EXPECT_EQ(content.size(), prefix.size() + 36) << content;  // a UUID
    ids.insert(content.substr(prefix.size()));
    EXPECT_EQ(m.Find("key")->text(), "k-fixed");
    EXPECT_EQ(json::Serialize(*m.Find("headers")), R"({"trace-{{s}}":"t-fixed"})");
  }
  EXPECT_EQ(ids.size(), 3u);
}

// "partitions" repeated, comma-separated, or both, on read and purge.
TEST_F(KafkaMessageRoutesTest, PartitionsInEitherQueryForm) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "spread", .partitions = 3}));
  for (int p = 0; p < 3; ++p) {
    auto sent = Call(
        "POST", kBase + "/spread",
        R"({"partition":)" + std::to_string(p) + R"(,"content":"in)" + std::to_string(p) + R"("})");
    ASSERT_EQ(sent.status, 200) << sent.body;
  }
  struct Case {
    std::string query;
    std::string read;  // the partitions whose record is answered
  } cases[] = {
      {"partitions=0&partitions=2", "02"},
      {"partitions=0,2", "02"},
      {"partitions=1&partitions=0,2", "012"},
      {"partitions=1,%20x,7", "1"},
      {"partitions=x&partitions=2", "2"},
      {"partitions=2&partitions=2", "2"},
      {"partitions=x", "012"},
      {"", "012"},
  };
  for (const auto& c : cases) {
    auto a = Call("GET", kBase + "/spread?" + c.query);
    ASSERT_EQ(a.status, 200) << c.query << ": " << a.body;
    std::string read;
    for (char p : std::string("012")) {
      if (a.body.find(std::string("\"in") + p + "\"") != std::string::npos) read += p;
    }
    EXPECT_EQ(read, c.read) << c.query << ": " << a.body;
    EXPECT_NE(a.body.find(R"("messagesConsumed":)" + std::to_string(c.read.size())),
              std::string::npos)
        << c.query << ": " << a.body;
  }
  auto purged = Call("DELETE", kBase + "/spread?partitions=0&partitions=2");
  ASSERT_EQ(purged.status, 200) << purged.body;
  EXPECT_EQ(purged.body, R"({"partitions":[{"partition":0},{"partition":2}],"status":"deleted",)"
                         R"("topicName":"spread"})"
                         "\n");
  auto left = Call("GET", kBase + "/spread");
  EXPECT_NE(left.body.find(R"("in1")"), std::string::npos) << left.body;
  EXPECT_NE(left.body.find(R"("messagesConsumed":1)"), std::string::npos) << left.body;
}

// Records whose key, value or a header is not UTF-8 (produced by librdkafka itself) are marked
// binary, their sizes the bytes stored; text records are not marked.
TEST_F(KafkaMessageRoutesTest, BytesThatAreNotUtf8AreMarkedBinaryWithTheirSizes) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "bytes", .partitions = 1}));
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  struct Case {
    std::string key, value;
    std::vector<std::pair<std::string, std::string>> headers;
    bool binary;
  };
  const Case cases[] = {
      {"k", all, {}, true},
      {"z\xC3\xBCrich", "text", {{"h", "v"}}, false},
      {"\xff\xfe", "text", {}, true},
      {"k", "text", {{"h", "\xC3"}}, true},
      {"k", "text", {{"\xffname", "v"}}, true},
  };
  for (const Case& c : cases)
    tk::ProduceBytes(cluster_->Bootstrap(), "bytes", c.key, c.value, c.headers);
  auto read = Call("GET", kBase + "/bytes?seekDirection=FORWARD");
  ASSERT_EQ(read.status, 200) << read.body;
  auto v = json::Parse(read.body);
  ASSERT_TRUE(v) << read.body;
  const auto& items = v->Find("items")->array();
  ASSERT_EQ(items.size(), std::size(cases)) << read.body;
  for (size_t i = 0; i < items.size(); ++i) {
    const json::Value* binary = items[i].Find("binary");
    EXPECT_EQ(binary != nullptr && binary->bool_value(), cases[i].binary) << i << read.body;
    EXPECT_EQ(items[i].Find("valueSize")->text(), std::to_string(cases[i].value.size())) << i;
    EXPECT_EQ(items[i].Find("keySize")->text(), std::to_string(cases[i].key.size())) << i;
  }
}

// A record longer than a read shows (a value of 42 MiB; a key and a header value of 2 MiB) comes
// back cut to 1 MiB at a character's start and marked truncated with the sizes stored, the records
// around it whole, and the read takes far less than those bytes over again.
TEST_F(KafkaMessageRoutesTest, RecordsLongerThanAReadShowsAreCutAndMarked) {
  constexpr size_t kShown = 1024 * 1024;
  ASSERT_TRUE(cluster_->CreateTopic(
      {.name = "huge", .partitions = 1, .configs = {{"max.message.bytes", "50331648"}}}));
  std::string euros;
  for (size_t i = 0; i < 14 * kShown; ++i) euros += "\xE2\x82\xAC";  // 3 bytes a character
  const std::string two_mib(2 * kShown, 'k');
  struct Case {
    std::string key, value;
    std::vector<std::pair<std::string, std::string>> headers;
    bool cut;
    size_t value_shown;  // of the value's bytes
  };
  const Case cases[] = {
      {"a", "first", {}, false, 5},
      {"b", euros, {}, true, kShown - 1},  // whole characters only
      {two_mib, "small", {{"h", two_mib}}, true, 5},
      {"c", std::string(kShown, 'v'), {{"h", "v"}}, false, kShown},
  };
  for (const Case& c : cases)
    tk::ProduceBytes(cluster_->Bootstrap(), "huge", c.key, c.value, c.headers);
  ASSERT_EQ(High("huge", 0), static_cast<int64_t>(std::size(cases)));
  ResetPeakMemory(backend_->Pid());
  const int64_t held_before = ProcStatus(backend_->Pid(), "VmRSS");
  auto read = Call("GET", kBase + "/huge?seekDirection=FORWARD");
  const int64_t took = ProcStatus(backend_->Pid(), "VmHWM") - held_before;
  ASSERT_EQ(read.status, 200) << read.body.substr(0, 2000);
  EXPECT_LT(read.body.size(), 8 * kShown);  // four records of at most 1 MiB each shown
  auto v = json::Parse(read.body);
  ASSERT_TRUE(v);
  const auto& items = v->Find("items")->array();
  ASSERT_EQ(items.size(), std::size(cases));
  for (size_t i = 0; i < items.size(); ++i) {
    const Case& c = cases[i];
    const json::Value* truncated = items[i].Find("truncated");
    EXPECT_EQ(truncated != nullptr && truncated->bool_value(), c.cut) << i;
    EXPECT_EQ(items[i].Find("binary"), nullptr) << i;
    EXPECT_EQ(items[i].Find("valueSize")->text(), std::to_string(c.value.size())) << i;
    EXPECT_EQ(items[i].Find("keySize")->text(), std::to_string(c.key.size())) << i;
    // (Compared whole, not printed: megabytes.)
    EXPECT_TRUE(items[i].Find("content")->text() == c.value.substr(0, c.value_shown)) << i;
    EXPECT_TRUE(items[i].Find("key")->text() == c.key.substr(0, kShown)) << i;
    for (const auto& [name, value] : c.headers)
      EXPECT_TRUE(items[i].Find("headers")->Find(name)->text() == value.substr(0, kShown)) << i;
  }
  // The cluster's answer with the 42 MiB record is held while the page is written; a copy of it
  // (or its text in the answer) would come on top.
  // AddressSanitizer's redzones and its quarantine of freed blocks add about half of the record
  // again, still short of the old second copy and its text (137 MiB).
  constexpr int64_t kPeakMiB = kUnderAddressSanitizer ? 100 : 64;
  EXPECT_LT(took, kPeakMiB << 20) << "peak growth " << (took >> 20) << " MiB";
}

// A send applies the serializer it names: the bytes librdkafka reads back are those of the
// serializer; a text not of its form, or a serializer sends do not apply, is refused.
TEST_F(KafkaMessageRoutesTest, SendsApplyTheSerializerTheyName) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "typed", .partitions = 1}));
  struct Case {
    std::string body;
    std::string key, value;  // the bytes stored
  };
  const Case cases[] = {
      {R"({"content":"AAEC/w==","valueSerde":"Base64","key":"7","keySerde":"Int32"})",
       std::string("\0\0\0\x07", 4), std::string("\0\x01\x02\xff", 4)},
      {R"({"content":"-2","valueSerde":"Int64","key":"k","keySerde":"String"})", "k",
       std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8)},
      {R"({"content":"1.5","valueSerde":"Float64"})", "", std::string("\x3f\xf8\0\0\0\0\0\0", 8)},
      {R"({"content":"plain text"})", "", "plain text"},
  };
  for (const Case& c : cases) {
    auto a = Call("POST", kBase + "/typed", c.body);
    ASSERT_EQ(a.status, 200) << c.body << ": " << a.body;
  }
  const auto stored = tk::ConsumeBytes(cluster_->Bootstrap(), "typed", std::size(cases));
  ASSERT_EQ(stored.size(), std::size(cases));
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].first, cases[i].key) << cases[i].body;
    EXPECT_EQ(stored[i].second, cases[i].value) << cases[i].body;
  }
  const struct {
    std::string body, error;
  } refused[] = {
      {R"({"content":"abc","valueSerde":"Int32"})",
       R"(failed to send message: value: Int32 serializer takes a 32-bit decimal integer, not \"abc\")"},
      {R"({"content":"4294967296","valueSerde":"Int32"})",
       R"(failed to send message: value: Int32 serializer takes a 32-bit decimal integer, not \"4294967296\")"},
      {R"({"content":"x","key":"not base64!","keySerde":"Base64"})",
       R"(failed to send message: key: Base64 serializer takes standard Base64, not \"not base64!\")"},
      {R"({"content":"x","valueSerde":"Avro"})",
       R"(failed to send message: value: serializer \"Avro\" is not applied by sends: )"
       R"(String, Int32, Int64, Float64, Base64 or SchemaRegistry)"},
      {R"({"content":"{\"name\":\"x\"}","valueSerde":"SchemaRegistry"})",
       "failed to send message: value: SchemaRegistry serializer: no latest schema of subject "
       "typed-value: schema registry is not configured for broker msgs"},
  };
  for (const auto& r : refused) {
    auto a = Call("POST", kBase + "/typed", r.body);
    EXPECT_EQ(a.status, 400) << r.body;
    EXPECT_EQ(a.body, "{\"error\":\"" + r.error + "\"}\n") << r.body;
  }
  EXPECT_EQ(High("typed", 0), static_cast<int64_t>(std::size(cases)));
}

// The Schema Registry serializer writes the registry's framing (the byte 0, the latest schema's id
// big-endian, the payload) by the subject's latest schema: an Avro value in Avro's binary
// encoding, a JSON one as its text; a value that does not fit, and a Protobuf subject (not
// offered either), are refused. The registry is the ecosystem test program's; the bytes are read
// back by librdkafka, and vorn's own read shows them as stored (reads decode no framing).
TEST_F(KafkaMessageRoutesTest, SchemaRegistrySendsAreFramedByTheLatestSchema) {
  const std::string dir = TempDir();
  Process sr = Process::Start({VORN_ECOSYSTEM_FIXTURES}, dir);
  std::string url;
  for (int i = 0; i < 200 && url.empty(); ++i, std::this_thread::sleep_for(50ms)) {
    const std::string out = sr.Out();
    if (auto at = out.find("SCHEMA_REGISTRY ");
        at != std::string::npos && out.find('\n', at) != std::string::npos)
      url = out.substr(at + 16, out.find('\n', at) - at - 16);
  }
  ASSERT_FALSE(url.empty()) << sr.Err();
  auto added =
      Call("POST", "/core/brokers/management",
           R"({"type":"KAFKA","name":"withsr","bootstrapServers":")" + cluster_->Bootstrap() +
               R"(","schemaRegistryProperties":{"url":")" + url + R"("}})");
  ASSERT_EQ(added.status, 201) << added.body;
  const std::string avro =
      R"({"type":"record","name":"Shipment","namespace":"shop","fields":[{"name":"id","type":"long"},)"
      R"({"name":"state","type":{"type":"enum","name":"State","symbols":["NEW","SENT"]}},)"
      R"({"name":"tags","type":{"type":"array","items":"string"}},)"
      R"({"name":"note","type":["null","string"],"default":null}]})";
  // The program's own subjects take ids 1 to 4 (events-value, Protobuf, is 4); these 5 and 6.
  for (const auto& [subject, schema, type] :
       {std::tuple{"framed-value", avro, "AVRO"},
        std::tuple{"framedjson-value", std::string(R"({"type":"object"})"), "JSON"}}) {
    auto made =
        Call("POST", "/core/kafka/sr/withsr/subjects/" + std::string(subject) + "/versions",
             R"({"schema":)" + json::Quoted(schema) + R"(,"schemaType":")" + type + R"("})");
    ASSERT_EQ(made.status / 100, 2) << made.body;
  }
  for (const char* topic : {"framed", "framedjson", "events"})
    ASSERT_TRUE(cluster_->CreateTopic({.name = topic, .partitions = 1}));
  const struct {
    std::string topic, content, stored;
  } sent[] = {
      {"framed", R"({"id":-3,"state":"SENT","tags":["a"],"note":{"string":"x"}})",
       std::string("\0\0\0\0\x05", 5) +
           "\x05\x02\x02\x02"
           "a" +
           std::string("\0", 1) + "\x02\x02x"},
      {"framed", R"({"id":1,"state":"NEW","tags":[]})", std::string("\0\0\0\0\x05\x02\0\0\0", 9)},
      {"framedjson", R"({"any": [1, 2]})", std::string("\0\0\0\0\x06", 5) + R"({"any": [1, 2]})"},
  };
  for (const auto& s : sent) {
    auto a = Call("POST", "/core/kafka/messages/withsr/" + s.topic,
                  R"({"partition":0,"valueSerde":"SchemaRegistry","content":)" +
                      json::Quoted(s.content) + "}");
    ASSERT_EQ(a.status, 200) << s.content << ": " << a.body;
  }
  for (const std::string topic : {"framed", "framedjson"}) {
    std::vector<std::string> expected;
    for (const auto& s : sent)
      if (s.topic == topic) expected.push_back(s.stored);
    const auto stored = tk::ConsumeBytes(cluster_->Bootstrap(), topic, expected.size());
    ASSERT_EQ(stored.size(), expected.size()) << topic;
    for (size_t i = 0; i < stored.size(); ++i)
      EXPECT_EQ(stored[i].second, expected[i]) << topic << " " << i;
  }
  auto read = Call("GET", "/core/kafka/messages/withsr/framed?seekDirection=FORWARD");
  ASSERT_EQ(read.status, 200) << read.body;
  auto v = json::Parse(read.body);
  ASSERT_TRUE(v) << read.body;
  const auto& items = v->Find("items")->array();
  ASSERT_EQ(items.size(), 2u) << read.body;
  EXPECT_EQ(items[0].Find("valueSize")->text(), std::to_string(sent[0].stored.size()));
  EXPECT_EQ(items[0].Find("content")->text(), sent[0].stored);  // valid UTF-8 here, so not marked
  const struct {
    std::string topic, content, error;
  } refused[] = {
      {"framed", R"({"id":"x","state":"NEW","tags":[]})",
       "failed to send message: value: SchemaRegistry serializer (schema id 5): $.id: expected a "
       "64-bit integer, not string"},
      {"framed", R"({"id":1,"state":"LOST","tags":[]})",
       "failed to send message: value: SchemaRegistry serializer (schema id 5): $.state: expected "
       "a symbol of enum shop.State"},
      {"framedjson", "not json",
       "failed to send message: value: SchemaRegistry serializer (schema id 6): the value is not "
       "JSON: "},
      {"events", R"({"id":"e"})",
       "failed to send message: value: SchemaRegistry serializer (schema id 4): PROTOBUF schemas "
       "are not applied by sends (Avro and JSON are)"},
  };
  for (const auto& r : refused) {
    auto a = Call("POST", "/core/kafka/messages/withsr/" + r.topic,
                  R"({"partition":0,"valueSerde":"SchemaRegistry","content":)" +
                      json::Quoted(r.content) + "}");
    EXPECT_EQ(a.status, 400) << r.content << ": " << a.body;
    auto e = json::Parse(a.body);
    ASSERT_TRUE(e) << a.body;
    EXPECT_EQ(e->Find("error")->text().substr(0, r.error.size()), r.error) << r.content;
  }
  EXPECT_EQ(High("framed", 0), 2);
  EXPECT_EQ(High("events", 0), 0);
  // Offered for the Avro subject, not for the Protobuf one.
  auto offered = Call("GET", "/core/kafka/messages/withsr/framed/serdes?use=SERIALIZE");
  EXPECT_NE(offered.body.find(R"("name":"SchemaRegistry")"), std::string::npos) << offered.body;
  auto not_offered = Call("GET", "/core/kafka/messages/withsr/events/serdes?use=SERIALIZE");
  EXPECT_EQ(not_offered.body.find("SchemaRegistry"), std::string::npos) << not_offered.body;
  sr.Signal(SIGTERM);
  sr.Wait(5s);
}

TEST_F(KafkaMessageRoutesTest, SerializerSuggestionsWithoutARegistry) {
  auto a = Call("GET", kBase + "/orders/serdes?use=SERIALIZE");
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string builtins =
      R"j([{"description":"UTF-8 String","name":"String","preferred":true},)j"
      R"j({"description":"32-bit Integer","name":"Int32","preferred":false},)j"
      R"j({"description":"64-bit Integer","name":"Int64","preferred":false},)j"
      R"j({"description":"64-bit Float","name":"Float64","preferred":false},)j"
      R"j({"description":"Raw bytes (Base64)","name":"Base64","preferred":false}])j";
  EXPECT_EQ(a.body, R"({"key":)" + builtins + R"(,"value":)" + builtins + "}\n");
  auto no_use = Call("GET", kBase + "/orders/serdes");
  EXPECT_EQ(no_use.status, 400);
  EXPECT_EQ(no_use.body, R"({"error":"brokerName, topicName and use are required"})"
                         "\n");
}

}  // namespace
}  // namespace vorn::testing
