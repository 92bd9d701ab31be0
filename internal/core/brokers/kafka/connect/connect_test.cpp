#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/client/wire.hpp"
#include "internal/core/brokers/kafka/connect/client.hpp"
#include "internal/core/brokers/kafka/connect/fake_connect_test_support.hpp"
#include "internal/core/brokers/kafka/connect/service.hpp"
#include "internal/core/brokers/kafka/ksql/paginate.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::kafka::connect {
namespace {

using testing::FakeConnect;
using testing::FakeLookup;
using testing::HttpFixture;

KafkaConnectProperties Props(std::string url) {
  KafkaConnectProperties p;
  p.url = std::move(url);
  return p;
}

TEST(KafkaConnectClientTest, ErrorTexts) {
  struct Case {
    int status;
    std::string body, want;
  } cases[] = {
      {404, R"({"error_code":404,"message":"Connector x not found"})",
       "kafka connect: Connector x not found"},
      {500, "  <html>bad</html>\n", "kafka connect: <html>bad</html>"},
      {503, "", "kafka connect: status 503"},
      {400, R"({"message":""} )", R"(kafka connect: {"message":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPErr(c.status, c.body).Text(), c.want);
}

TEST(KafkaConnectClientTest, PathsHeadersAndCredentials) {
  HttpFixture fx([](const testing::Seen&, http::Context& c) { return c.Blob(202, "x", "any"); });
  auto p = Props("  " + fx.URL() + "/ ");
  p.headers = {{"Authorization", "custom"}, {"X-Team", "a"}};
  KafkaComponentSecurityConfig sec;
  sec.type = "BASIC";
  sec.password = "pw";  // an empty user name still sends basic authorisation
  p.security = sec;
  auto c = Client::New(p);
  ASSERT_TRUE(c) << c.error().Text();
  CallContext ctx;
  EXPECT_EQ(*(*c)->GetConnectorStatus(ctx, "a/b c"), "any");  // 202 is a success
  ASSERT_TRUE((*c)->PostRestartConnector(ctx, "x"));
  ASSERT_TRUE((*c)->RestartConnectorTask(ctx, "orders", 3));
  ASSERT_TRUE((*c)->CreateConnector(ctx, "{}"));
  EXPECT_EQ(fx.Lines(), (std::vector<std::string>{
                            "GET /connectors/a%2Fb%20c/status",
                            "POST /connectors/x/restart?includeTasks=true&onlyFailed=false",
                            "POST /connectors/orders/tasks/3/restart", "POST /connectors"}));
  auto seen = fx.Requests();
  EXPECT_EQ(seen[0].headers.Get("Authorization"), "Basic OnB3");
  EXPECT_EQ(seen[0].headers.Get("X-Team"), "a");
  EXPECT_EQ(seen[0].headers.Get("Accept"), "application/json");
  EXPECT_FALSE(seen[0].headers.Has("Content-Type"));
  EXPECT_EQ(seen[3].headers.Get("Content-Type"), "application/json");

  // A token of blanks sends nothing; headers are sent without a security block as well.
  auto q = Props(fx.URL());
  q.headers = {{"X-Team", "b"}};
  sec.type = "BEARER";
  sec.token = "   ";
  q.security = sec;
  fx.Clear();
  ASSERT_TRUE((*Client::New(q))->DeleteConnector(ctx, "x"));
  EXPECT_FALSE(fx.Requests()[0].headers.Has("Authorization"));
  EXPECT_EQ(fx.Requests()[0].headers.Get("X-Team"), "b");
}

TEST(KafkaConnectClientTest, Verify) {
  EXPECT_TRUE(Verify(CallContext(), Props("")));
  auto blanks = Verify(CallContext(), Props("   "));
  ASSERT_FALSE(blanks);
  EXPECT_EQ(blanks.error().Text(), "kafka connect url is not configured");
  HttpFixture fx([](const testing::Seen&, http::Context& c) {
    return c.JSON(401, R"({"message":"Unauthorized"})");
  });
  auto st = Verify(CallContext(), Props(fx.URL()));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "kafka connect verification: kafka connect: Unauthorized");
  EXPECT_EQ(fx.Lines(), std::vector<std::string>{"GET /connector-plugins"});
}

TEST(KafkaConnectValuesTest, NumberAndValueForms) {
  // Numbers go both ways as plain decimals: what is shown and saved again is the same setting.
  struct Case {
    std::string json, text;
  } cases[] = {
      {"1", "1"},
      {"1.5", "1.5"},
      {"2.5", "2.5"},
      {"1000000", "1000000"},
      {"10000000", "10000000"},
      {"1e7", "10000000"},
      {"1.0E+7", "10000000"},
      {"1234567", "1234567"},
      {"12345678901234567890", "12345678901234567890"},
      {"-42", "-42"},
      {"-0", "0"},
      {"0.00001", "0.00001"},
      {"123456.125", "123456.125"},
      {"0.1", "0.1"},
      {"null", ""},
      {"true", "true"},
      {R"("x")", "x"},
      {R"({"b":1,"a":"<&>"})", R"({"a":"\u003c\u0026\u003e","b":1})"},
      {R"(["a","b"])", R"(["a","b"])"},
  };
  for (const auto& c : cases) {
    auto v = json::Parse(c.json);
    ASSERT_TRUE(v);
    EXPECT_EQ(ConfigValueText(*v), c.text) << c.json;
  }
  EXPECT_TRUE(ParseStringConfig("")->empty());
  EXPECT_FALSE(ParseStringConfig("[1]"));
}

TEST(KafkaConnectValuesTest, Paginate) {
  std::vector<int> v(25);
  for (int i = 0; i < 25; ++i) v[i] = i;
  auto [p3, c3] = ksql::Paginate(v, 3, 10);
  EXPECT_EQ(p3, (std::vector<int>{20, 21, 22, 23, 24}));
  EXPECT_EQ(c3, 3);
  auto [p4, c4] = ksql::Paginate(v, 4, 10);
  EXPECT_TRUE(p4.empty());
  EXPECT_EQ(c4, 3);
  auto [e, ce] = ksql::Paginate(std::vector<int>{}, 1, 10);
  EXPECT_EQ(ce, 1);
  auto [d, cd] = ksql::Paginate(v, 0, -5);
  EXPECT_EQ(d.size(), 10u);
  EXPECT_EQ(ksql::Paginate(v, INT64_MAX, INT64_MAX).first.size(), 0u);
}

class KafkaConnectServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lookup_->Put("k", [&](KafkaBroker& b) { b.kafka_connect_properties = Props(fake_.URL()); });
    lookup_->Put("bare", [](KafkaBroker& b) { b.kafka_connect_properties = Props("  "); });
  }
  FakeConnect fake_;
  std::shared_ptr<FakeLookup> lookup_ = std::make_shared<FakeLookup>();
  Service svc_{lookup_};
  CallContext ctx_;
};

TEST_F(KafkaConnectServiceTest, CreateThenListWithSearchSortAndPage) {
  ConfigBody body;
  body["connector.class"] = json::Value::String("demo.jdbc.JdbcSinkConnector");
  body["tasks.max"] = *json::Parse("1000000");
  body["topics"] = *json::Parse(R"(["a","b"])");
  body["flag"] = json::Value::Bool(true);
  body["none"] = json::Value();
  auto created = svc_.CreateConnector(ctx_, "k", "orders-sink", body);
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ(fake_.Fixture().Requests().back().body,
            R"({"name":"orders-sink","config":{"connector.class":"demo.jdbc.JdbcSinkConnector",)"
            R"("flag":"true","none":"","tasks.max":"1000000","topics":"[\"a\",\"b\"]"}})");
  auto wire = ParseConnectorWire(*created);
  ASSERT_TRUE(wire);
  EXPECT_FALSE(wire->tasks);
  EXPECT_EQ(
      *json::Encode(*wire),
      R"({"name":"orders-sink","config":{"connector.class":"demo.jdbc.JdbcSinkConnector",)"
      R"("flag":"true","none":"","tasks.max":"1000000","topics":"[\"a\",\"b\"]"},"type":"SINK"})");

  fake_.Put("b", {});
  fake_.Put("A", {R"({"connector.class":"x"})", "RESTARTING", "source", R"([{"id":0}])",
                  R"(["t2","t1","t2"])"});
  fake_.Put("a", {});
  fake_.FailPath("GET", "/connectors/a/topics", 500, "");
  auto found = svc_.ListConnectors(ctx_, "k", "  JDBC ", 1, 10);
  ASSERT_TRUE(found) << found.error().Text();
  ASSERT_EQ(found->connectors->size(), 1u);
  EXPECT_EQ(found->connectors->at(0).name, "orders-sink");

  auto all = svc_.ListConnectors(ctx_, "k", "", 1, 10);
  ASSERT_TRUE(all);
  std::vector<std::string> names;
  for (const auto& c : *all->connectors) names.push_back(*c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "orders-sink"}));
  const auto& a = all->connectors->at(0);
  EXPECT_EQ(a.status->str(), "UNASSIGNED");
  EXPECT_EQ(a.tasks_count, 1);
  EXPECT_EQ(*a.topics, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(a.type->str(), "SOURCE");
  EXPECT_FALSE(all->connectors->at(1).topics);  // its topics request failed

  fake_.FailPath("GET", "/connectors/b/status", 500, R"({"message":"down"})");
  auto failed = svc_.ListConnectors(ctx_, "k", "", 1, 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "kafka connect: down");
}

TEST_F(KafkaConnectServiceTest, ConfigTasksPluginsAndStates) {
  fake_.Put("c", {R"({"connector.class":"x.Y","n":1.5,"m":1000000,"big":1e7})", "RUNNING", "sink",
                  R"([{"id":2,"state":"restarting","worker_id":"w"},{"id":12,"state":""},)"
                  R"({"id":3,"state":"RUNNING","trace":"at line 42"},{"id":4,"state":"FAILED"}])"});
  auto cfg = svc_.GetConnectorConfigStr(ctx_, "k", "c");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->at("n"), "1.5");
  EXPECT_EQ(cfg->at("m"), "1000000");
  EXPECT_EQ(cfg->at("big"), "10000000");
  auto mini = svc_.GetConnectorMini(ctx_, "k", "c");
  ASSERT_TRUE(mini);
  EXPECT_EQ(*json::Encode(*mini), R"({"className":"x.Y","name":"c","status":"RUNNING"})");

  auto tasks = svc_.GetConnectorTasks(ctx_, "k", "c", "2", 1, 10);
  ASSERT_TRUE(tasks);
  EXPECT_EQ(*json::Encode(*tasks),
            R"({"pageCount":1,"tasks":[{"id":2,"state":"RESTARTING","worker_id":"w"},)"
            R"({"id":12,"state":"UNASSIGNED"},{"id":3,"state":"RUNNING","trace":"at line 42"}]})");

  fake_.SetPluginConfig(
      R"([{"name":"a","group":"Common","type":"string","importance":"high",)"
      R"("displayName":"A","dependents":[]},{"name":"b","required":true,"order":2},)"
      R"({"name":"c","group":"Common","display_name":"C","width":"short"},)"
      R"({"name":"d","group":"Transforms","dependents":["x"]}])");
  auto defs = svc_.GetPluginConfigDefinitions(ctx_, "k", "demo.FileSink");
  ASSERT_TRUE(defs) << defs.error().Text();
  EXPECT_EQ(*json::Encode(*defs),
            R"([{"fields":[{"display_name":"A","importance":"HIGH","name":"a","type":"STRING"},)"
            R"({"display_name":"C","name":"c","width":"SHORT"}],"group":"Common"},)"
            R"({"fields":[{"name":"b","order":2,"required":true}]},)"
            R"({"fields":[{"dependents":["x"],"name":"d"}],"group":"Transforms"}])");
  auto plugins = svc_.ListPlugins(ctx_, "k");
  ASSERT_TRUE(plugins);
  EXPECT_EQ(
      *json::Encode(*plugins),
      R"([{"className":"demo.FileSink","type":"SINK"},{"className":"demo.Src","type":"SOURCE"}])");

  ASSERT_TRUE(svc_.SetConnectorState(ctx_, "k", "c", "PAUSE"));
  EXPECT_EQ(fake_.StateOf("c"), "PAUSED");
  ASSERT_TRUE(svc_.SetConnectorState(ctx_, "k", "c", "RESTART"));
  EXPECT_EQ(fake_.StateOf("c"), "RUNNING");
  auto lower = svc_.SetConnectorState(ctx_, "k", "c", "pause");
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().Text(), "unsupported connector state");
  auto none = svc_.SetConnectorState(ctx_, "nope", "c", std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "connector state is required");
  auto no_body = svc_.CreateConnector(ctx_, "k", "x", std::nullopt);
  ASSERT_FALSE(no_body);
  EXPECT_EQ(no_body.error().Text(), "request body is required");
  auto bare = svc_.ListPlugins(ctx_, "bare");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().Text(), "kafka connect is not configured for broker bare");
}

// A page of the list asks for the details of the connectors it shows only; a search reads the
// classes of all of them in one request (or, from a worker that does not expand its list, from
// each configuration).
TEST_F(KafkaConnectServiceTest, AListPageFetchesTheDetailsOfItsConnectorsOnly) {
  for (int i = 0; i < 60; ++i) {
    fake_.Put(fmt::format("c{:02}", i),
              {i == 42 ? R"({"connector.class":"demo.Special"})" : R"({"connector.class":"x"})"});
  }
  auto requests = [&] { return fake_.Fixture().Requests().size(); };
  size_t before = requests();
  auto page = svc_.ListConnectors(ctx_, "k", "", 2, 10);
  ASSERT_TRUE(page) << page.error().Text();
  ASSERT_EQ(page->connectors->size(), 10u);
  EXPECT_EQ(page->connectors->front().name, "c10");
  EXPECT_EQ(page->page_count, 6);
  EXPECT_EQ(requests() - before, 1u + 10 * 3);  // the names, then status, config, topics

  for (bool expand : {true, false}) {
    SCOPED_TRACE(expand);
    fake_.SetExpand(expand);
    before = requests();
    auto found = svc_.ListConnectors(ctx_, "k", "special", 1, 10);
    ASSERT_TRUE(found) << found.error().Text();
    ASSERT_EQ(found->connectors->size(), 1u);
    EXPECT_EQ(found->connectors->front().name, "c42");
    EXPECT_EQ(requests() - before, 2u + (expand ? 0 : 60) + 3);
  }
}

TEST_F(KafkaConnectServiceTest, UndecodableAnswersFailClearly) {
  fake_.FailPath("GET", "/connectors", 200, "<html>");
  auto r = svc_.ListConnectors(ctx_, "k", "", 1, 10);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().Text().empty());
}

}  // namespace
}  // namespace vorn::kafka::connect
