// Scenario runs through the running backend against real servers: a template sent to a Redis
// stream and read back (from inside a sub-process) with its body bound, the binding feeding a REST
// call to a loopback server and an SQL step on PostgreSQL whose bound parameters keep a hostile
// run variable out of the SQL text, and a sub-scenario with its variable maps and its own launch
// row; the same send and read on the Kafka test broker, NATS JetStream, RabbitMQ and Artemis, and
// the read of a Tarantool queue task.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/http/http.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/support/backend.hpp"
#include "tests/support/jolokia.hpp"
#include "tests/support/nats.hpp"
#include "tests/support/postgres.hpp"
#include "tests/support/script_server.hpp"
#include "tests/support/tarantool.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

class PostgresEnv : public ::testing::Environment {
 public:
  void SetUp() override { StartPostgres(); }
  void TearDown() override {
    StopPostgres();
    StopTarantool();
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PostgresEnv);

// The text of a JSON string member: Member() gives it quoted.
std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

class BackendScenarioStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loopback service the REST steps call.
    target_app_.GET("/orders/:id", [](http::Context& c) {
      c.Resp().headers.Set("X-Note", "' OR '1'='1");
      return c.JSON(200, R"({"status":"shipped","id":")" + c.Param("id") + R"("})");
    });
    target_app_.GET("/child/:id", [this](http::Context& c) {
      {
        std::lock_guard lk(seen_mu_);
        seen_.push_back(c.Param("id"));
      }
      return c.JSON(200, R"({"result":"child of )" + c.Param("id") + R"("})");
    });
    http::ServerOptions o;
    o.port = "0";
    target_ = std::make_unique<http::Server>(target_app_, o);
    ASSERT_TRUE(target_->Listen());
    target_->Start();
    ASSERT_TRUE(backend_.Start()) << backend_.Err();
    auto made = Call("POST", "/core/rest/collections", R"({"name":"steps"})");
    ASSERT_EQ(made.status, 200) << made.body;
    collection_ = Sql(backend_.DbPath(), "SELECT id FROM http_collections WHERE name = 'steps'");
  }
  void TearDown() override {
    EXPECT_EQ(backend_.Stop(), 0);
    (void)target_->Shutdown(5s);
    EXPECT_EQ(backend_.SanitizerReport(), "");
  }

  HttpAnswer Call(const std::string& method, const std::string& target,
                  const std::string& body = "") {
    return JsonCall(backend_.Port(), method, target, body);
  }
  std::string Created(const std::string& method, const std::string& target,
                      const std::string& body = "") {
    auto a = Call(method, target, body);
    EXPECT_TRUE(a.status == 200 || a.status == 201) << target << ": " << a.body;
    return Member(a.body, "id");
  }
  std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(target_->Port()) + path;
  }
  // A saved GET request of the test's collection.
  std::string Request(const std::string& name, const std::string& path) {
    auto a = Call("POST", "/core/rest/requests/" + collection_,
                  R"({"name":")" + name + R"(","url":")" + Url(path) + R"("})");
    EXPECT_EQ(a.status, 200) << a.body;
    return Sql(backend_.DbPath(), "SELECT id FROM http_requests WHERE name = '" + name + "'");
  }
  // A scenario saved with the document `schema`.
  std::string Scenario(const std::string& name, const std::string& schema) {
    const std::string id = Created("POST", "/core/scenarios/" + name);
    auto saved = Call("PUT", "/core/scenarios",
                      R"({"id":)" + id + R"(,"name":")" + name + R"(","schema":)" + schema + "}");
    EXPECT_EQ(saved.status, 200) << saved.body;
    return id;
  }
  // Launches the scenario and gives its launch rows once none is "STARTED" any more.
  std::string Launch(const std::string& id) {
    auto launched = Call("POST", "/core/scenarios/launch/" + id);
    EXPECT_EQ(launched.status, 200) << launched.body;
    return Finished(id);
  }
  std::string Finished(const std::string& id) { return FinishedRuns(backend_.Port(), id, 30s); }
  std::string Vars(const std::string& id) { return Call("GET", "/context/" + id).body; }
  // The error the scenario's last run ended with, from the backend's log.
  std::string LogOf() { return backend_.Err(); }

  // The ids the loopback service was asked for under /child/, in order.
  std::vector<std::string> Seen() {
    std::lock_guard lk(seen_mu_);
    return seen_;
  }

  std::mutex seen_mu_;
  std::vector<std::string> seen_;
  http::App target_app_;
  std::unique_ptr<http::Server> target_;
  Backend backend_{VORN_BINARY};
  std::string collection_;
};

// The read of a message matching `header_regex` (every message when empty) at the selector's
// destination, binding the order's id into orderId; `extra` adds members to its properties.
std::string Read(const std::string& selector,
                 const std::string& header_regex = R"(\"kind\":\"paid\")",
                 const std::string& extra = "") {
  return R"({"type":"READ_MESSAGE","uuid":"read","properties":{"type":"READ_MESSAGE","timeout":20,)"
         R"("headerRegex":")" +
         header_regex + R"(",)" + extra +
         R"("bindingRules":"{\"order\":{\"id\":\"%{orderId}\"}}","queueSelector":)" + selector +
         "}}";
}

// A send of the template, then that read inside a sub-process.
std::string SendAndRead(const std::string& template_id, const std::string& selector,
                        const std::string& extra = "") {
  return R"({"type":"SEND_MESSAGE","uuid":"send","properties":{"type":"SEND_MESSAGE","templateHeaderId":)" +
         template_id + R"(}},{"type":"SUB_PROCESS","uuid":"sp","children":[)" +
         Read(selector, R"(\"kind\":\"paid\")", extra) + "]}";
}

TEST_F(BackendScenarioStepsTest, RedisSendAndReadFeedRestSqlAndASubScenario) {
  ScriptServer redis("test-redis.sh", "VORN_TEST_REDIS_DIR", "redis-servers");
  redis.Start();
  ASSERT_EQ(Call("POST", "/core/brokers/management",
                 R"({"type":"REDIS","name":"r1","url":"redis://127.0.0.1:)" +
                     std::to_string(redis.Port()) + R"("})")
                .status,
            201);
  const std::string stream = "steps_" + std::to_string(getpid());
  ASSERT_EQ(Call("POST", "/core/redis/streams/r1/" + stream).status, 200);
  const std::string tmpl = Created(
      "POST",
      "/core/templates/r1/stream_" + stream + "?brokerType=REDIS&templateName=paid&parent=group",
      R"({"type":"REDIS","payload":"{\"order\":{\"id\":17}}","headers":{"kind":"paid"}})");

  // The database the SQL step reads: a row the bound query finds, and one an injection would.
  const std::string creds =
      Created("POST", "/core/credentials/db",
              R"({"name":"pg","properties":{"url":")" + PostgresURL() + R"("}})");
  const std::string table = "shipments_" + std::to_string(getpid());
  for (const std::string sql :
       {"DROP TABLE IF EXISTS " + table, "CREATE TABLE " + table + " (id INTEGER, status TEXT)",
        "INSERT INTO " + table + " VALUES (1, 'shipped'), (2, 'pending')"}) {
    auto r =
        Call("POST", "/core/sql", R"({"credentialId":)" + creds + R"(,"sql":")" + sql + R"("})");
    ASSERT_EQ(r.status, 200) << sql << ": " << r.body;
  }

  const std::string order = Request("order", "/orders/%{orderId}");
  const std::string child_request = Request("child", "/child/%{orderId}");
  const std::string child =
      Scenario("child", R"({"nodes":[{"type":"REST","uuid":"c","properties":{)"
                        R"("type":"REST","requestId":)" +
                            child_request + R"(,"collectionId":)" + collection_ +
                            R"(,"bindingRules":"{\"result\":\"%{result}\"}"}}]})");
  const std::string selector = R"({"brokerType":"REDIS","brokerName":"r1","streamName":"stream_)" +
                               stream + R"(","groupName":"group"})";
  const std::string parent = Scenario(
      "parent",
      R"({"nodes":[)" + SendAndRead(tmpl, selector) +
          R"(,{"type":"REST","uuid":"rest","properties":{"type":"REST","requestId":)" + order +
          R"(,"collectionId":)" + collection_ +
          R"(,"bindingRules":"{\"status\":\"%{status}\"}","headersBindingRules":[{"header":"x-note","propertyName":"%{note}"}]}},)"
          R"({"type":"SEND_SQL","uuid":"sql","properties":{"type":"SEND_SQL","connectionCredentialsId":)" +
          creds + R"(,"sql":"SELECT id FROM )" + table +
          R"( WHERE status = '%{status}' OR status = '%{note}' ORDER BY id","resultProperty":"%{rows}"}},)"
          R"({"type":"SUB_SCENARIO","uuid":"sub","properties":{"type":"SUB_SCENARIO","scenarioId":)" +
          child +
          R"(,"inputVariables":{"orderId":"orderId"},"outputVariables":{"childResult":"result"}}}],)"
          R"("edges":[{"sourceRef":"send","targetRef":"sp"},{"sourceRef":"sp","targetRef":"rest"},)"
          R"({"sourceRef":"rest","targetRef":"sql"},{"sourceRef":"sql","targetRef":"sub"}]})");

  const std::string rows = Launch(parent);
  EXPECT_NE(rows.find(R"("state":"DONE")"), std::string::npos) << rows << LogOf();
  const std::string vars = Vars(parent);
  EXPECT_EQ(Member(vars, "orderId"), "17") << vars;
  EXPECT_EQ(Member(vars, "status"), R"("shipped")") << vars;
  EXPECT_EQ(Member(vars, "note"), R"("' OR '1'='1")") << vars;
  // The hostile note was a bound value, not SQL text: only the shipped row matched (spliced into
  // the text it would have made the condition true for every row).
  EXPECT_NE(vars.find(R"("rows":[{"id":1}])"), std::string::npos) << vars;
  EXPECT_EQ(Member(vars, "childResult"), R"("child of 17")") << vars;
  // The child ran as a run of its own, with only the mapped variable in.
  const std::string child_rows = Finished(child);
  EXPECT_NE(child_rows.find(R"("state":"DONE")"), std::string::npos) << child_rows;
  const std::string child_vars = Vars(child);
  EXPECT_EQ(Member(child_vars, "orderId"), "17") << child_vars;
  EXPECT_EQ(child_vars.find("status"), std::string::npos) << child_vars;
  EXPECT_EQ(Member(child_vars, "result"), R"("child of 17")") << child_vars << LogOf();
  auto count = Call(
      "POST", "/core/sql",
      R"({"credentialId":)" + creds + R"(,"sql":"SELECT count(*) AS n FROM )" + table + R"("})");
  EXPECT_NE(count.body.find("2"), std::string::npos) << count.body;
}

// Two parents run one child at once, each with its own value mapped in: the child's runs come one
// after the other, each with its parent's value from the start to the copy back.
TEST_F(BackendScenarioStepsTest, ConcurrentParentsOfOneChildEachGetTheirOwnAnswer) {
  const std::string request = Request("child", "/child/%{rid}");
  const std::string child = Scenario(
      "child", R"({"nodes":[{"type":"TIMER","uuid":"wait","properties":{"duration":"PT2S"}},)"
               R"({"type":"REST","uuid":"c","properties":{"type":"REST","requestId":)" +
                   request + R"(,"collectionId":)" + collection_ +
                   R"(,"bindingRules":"{\"result\":\"%{out}\"}"}}],)"
                   R"("edges":[{"sourceRef":"wait","targetRef":"c"}]})");
  auto parent = [&](const std::string& rid) {
    return Scenario(
        "parent" + rid,
        R"({"nodes":[{"type":"SCRIPT","uuid":"set","properties":{"type":"SCRIPT",)"
        R"("script":"execution.setVariable('rid', ')" +
            rid +
            R"js(')"}},{"type":"SUB_SCENARIO","uuid":"sub","properties":{"type":"SUB_SCENARIO",)js"
            R"("scenarioId":)" +
            child +
            R"(,"inputVariables":{"rid":"rid"},"outputVariables":{"childOut":"out"}}}],)"
            R"("edges":[{"sourceRef":"set","targetRef":"sub"}]})");
  };
  const std::string a = parent("A"), b = parent("B");
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + a).status, 200);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + b).status, 200);
  for (const auto& [id, rid] : {std::pair{a, "A"}, std::pair{b, "B"}}) {
    const std::string rows = Finished(id);
    EXPECT_NE(rows.find(R"("state":"DONE")"), std::string::npos) << rid << rows << LogOf();
    EXPECT_EQ(Member(Vars(id), "childOut"), std::string(R"("child of )") + rid + R"(")")
        << Vars(id);
  }
  EXPECT_EQ(Seen(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(BackendScenarioStepsTest, KafkaAndNatsSendAndRead) {
  namespace tk = vorn::testing::kafka;
  std::string error;
  auto cluster = tk::KafkaTestCluster::Start({}, &error);
  ASSERT_TRUE(cluster) << error;
  ASSERT_TRUE(cluster->CreateTopic({.name = "orders", .partitions = 2}));
  ASSERT_EQ(
      Call("POST", "/core/brokers/management",
           R"({"type":"KAFKA","name":"k1","bootstrapServers":")" + cluster->Bootstrap() + R"("})")
          .status,
      201);
  const std::string kafka_tmpl = Created(
      "POST", "/core/templates/k1/orders?brokerType=KAFKA&templateName=paid",
      R"({"type":"KAFKA","partition":1,"content":"{\"order\":{\"id\":21}}","headers":{"kind":"paid"}})");

  const std::string nats_url = "nats://127.0.0.1:" + std::to_string(Nats().open);
  ASSERT_EQ(Call("POST", "/core/brokers/management",
                 R"({"type":"NATS","name":"n1","url":")" + nats_url + R"("})")
                .status,
            201);
  const std::string stream = "STEPS" + std::to_string(getpid());
  auto made = Call("POST", "/core/nats/streams/n1",
                   R"({"name":")" + stream + R"(","config":{"subjects":[")" + stream +
                       R"(.>"],"storageType":"memory"}})");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string nats_tmpl =
      Created("POST", "/core/templates/n1/" + stream + "?brokerType=NATS&templateName=paid",
              R"({"type":"NATS","subject":")" + stream +
                  R"(.orders","payload":"{\"order\":{\"id\":22}}","headers":{"kind":"paid"}})");

  const struct {
    std::string name, tmpl, selector, want;
  } cases[] = {
      {"kafka", kafka_tmpl, R"({"brokerType":"KAFKA","brokerName":"k1","topicName":"orders"})",
       "21"},
      {"nats", nats_tmpl,
       R"({"brokerType":"NATS","brokerName":"n1","streamName":")" + stream + R"("})", "22"},
  };
  for (const auto& c : cases) {
    const std::string id =
        Scenario(c.name, R"({"nodes":[)" + SendAndRead(c.tmpl, c.selector) +
                             R"(],"edges":[{"sourceRef":"send","targetRef":"sp"}]})");
    const std::string rows = Launch(id);
    EXPECT_NE(rows.find(R"("state":"DONE")"), std::string::npos) << c.name << rows << LogOf();
    EXPECT_EQ(Member(Vars(id), "orderId"), c.want) << c.name << Vars(id);
  }
}

// On the tests' RabbitMQ server (its own CTest entry, which the fixture "rabbitmq" serves).
TEST_F(BackendScenarioStepsTest, RabbitSendAndRead) {
  const char* dir = std::getenv("VORN_TEST_RABBITMQ_DIR");
  if (dir == nullptr) GTEST_SKIP() << "no RabbitMQ server (run under CTest)";
  std::string addr = ReadFile(std::string(dir) + "/address");
  while (!addr.empty() && std::isspace(static_cast<unsigned char>(addr.back()))) addr.pop_back();
  auto added = Call("POST", "/core/brokers/management",
                    R"({"type":"RABBITMQ","name":"rb","url":")" + addr +
                        R"(:5672","vhost":"/","username":"guest","password":"guest"})");
  ASSERT_EQ(added.status, 201) << added.body;
  const std::string queue = "steps_" + std::to_string(getpid());
  ASSERT_EQ(Call("POST", "/core/rabbitmq/queues/rb/" + queue, "{}").status, 200);
  const std::string tmpl = Created(
      "POST", "/core/templates/rb/" + queue + "?brokerType=RABBITMQ&templateName=paid",
      R"({"type":"RABBITMQ","payload":"{\"order\":{\"id\":23}}","headers":{"kind":"paid"}})");
  const std::string id =
      Scenario("rabbit",
               R"({"nodes":[)" +
                   SendAndRead(tmpl, R"({"brokerType":"RABBITMQ","brokerName":"rb","queueName":")" +
                                         queue + R"("})") +
                   R"(],"edges":[{"sourceRef":"send","targetRef":"sp"}]})");
  const std::string rows = Launch(id);
  EXPECT_NE(rows.find(R"("state":"DONE")"), std::string::npos) << rows << LogOf();
  EXPECT_EQ(Member(Vars(id), "orderId"), "23") << Vars(id);
  EXPECT_EQ(Call("DELETE", "/core/rabbitmq/queues/rb/" + queue).status, 200);
}

// Artemis through the tests' Jolokia endpoint (its messages carry times of 2023, hence the wide
// window), and a Tarantool queue task, which has no headers, read without an expression.
TEST_F(BackendScenarioStepsTest, ArtemisAndTarantoolReads) {
  JolokiaFixture jolokia("127.0.0.121");
  ASSERT_TRUE(jolokia.Start());
  {
    auto lk = jolokia.Lock();
    jolokia.Addresses()["orders"].queues["orders"];
  }
  ASSERT_EQ(Call("POST", "/core/brokers/management",
                 R"({"type":"ARTEMIS","name":"a1","url":")" + jolokia.BrokerUrl() +
                     R"(","username":"admin","password":"s3cret"})")
                .status,
            201);
  const std::string tmpl = Created(
      "POST", "/core/templates/a1/orders?brokerType=ARTEMIS&templateName=paid&parent=orders",
      R"({"type":"ARTEMIS","body":"{\"order\":{\"id\":25}}","headers":{"kind":"paid"}})");
  const std::string artemis = Scenario(
      "artemis",
      R"({"nodes":[)" +
          SendAndRead(
              tmpl,
              R"({"brokerType":"ARTEMIS","brokerName":"a1","addressName":"orders","queueName":"orders"})",
              R"("seekDeepInMinutes":10000000,)") +
          R"(],"edges":[{"sourceRef":"send","targetRef":"sp"}]})");
  std::string rows = Launch(artemis);
  EXPECT_NE(rows.find(R"("state":"DONE")"), std::string::npos) << rows << LogOf();
  EXPECT_EQ(Member(Vars(artemis), "orderId"), "25") << Vars(artemis);

  StartTarantool();
  auto tnt = Call("POST", "/core/brokers/management",
                  R"({"type":"TARANTOOL","name":"t1","url":"127.0.0.1:)" +
                      std::to_string(TarantoolPort()) + R"(","username":")" + kTarantoolUser +
                      R"(","password":")" + kTarantoolPassword + R"("})");
  ASSERT_EQ(tnt.status, 201) << tnt.body;
  ASSERT_NE(tnt.body.find(R"("verified":true)"), std::string::npos) << tnt.body;
  // A tube without creation times, and one whose driver keeps them (in microseconds): a task put
  // just now lies in the read's window.
  for (const std::string type : {"FIFO", "FIFO_TTL"}) {
    const std::string queue = "steps_" + std::to_string(getpid()) + "_" + type;
    auto made = Call("POST", "/core/tarantool/t1/queues/" + queue + "?type=" + type);
    ASSERT_EQ(made.status, 200) << made.body;
    ASSERT_EQ(Call("POST", "/core/tarantool/t1/" + queue + "/tasks",
                   R"({"data":"{\"order\":{\"id\":26}}"})")
                  .status,
              200);
    const std::string tarantool = Scenario(
        "tarantool_" + type,
        R"({"nodes":[)" +
            Read(R"({"brokerType":"TARANTOOL","brokerName":"t1","spaceName":")" + queue + R"("})",
                 "") +
            "]}");
    rows = Launch(tarantool);
    EXPECT_NE(rows.find(R"("state":"DONE")"), std::string::npos) << type << rows << LogOf();
    EXPECT_EQ(Member(Vars(tarantool), "orderId"), "26") << type << Vars(tarantool);
    EXPECT_EQ(Call("DELETE", "/core/tarantool/t1/queues/" + queue).status, 200);
  }
}

}  // namespace
}  // namespace vorn::testing
