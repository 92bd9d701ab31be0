#include "internal/core/handler/brokers_handler.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "internal/common/composite.gen.hpp"
#include "internal/core/service/brokers/brokers_test_support.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::core::handler {
namespace {

using namespace std::chrono_literals;

using brokers::testing::BrokersTest;
using brokers::testing::FakeBuilder;

class FakeAuditor : public Auditor {
 public:
  void DoAudit(std::string_view sub_type, const model::StringMap& args) override {
    std::lock_guard lk(mu_);
    actions.push_back({std::string(sub_type), args});
  }
  std::mutex mu_;
  std::vector<std::pair<std::string, model::StringMap>> actions;
};

struct Reply {
  int status;
  std::string body;  // without the final newline
};

class BrokersHandlerTest : public BrokersTest {
 protected:
  void SetUp() override {
    BrokersTest::SetUp();
    builder_ = std::make_shared<FakeBuilder>("NATS");
    stats_ = std::make_unique<brokers::StatisticService>(service_.get(), registry_, nullptr,
                                                         nullptr, logger_.get());
    stats_->RegisterBuilder(builder_);
    handler_ = std::make_shared<BrokersHandler>(service_.get(), stats_.get(), &auditor_, &mapper_,
                                                logger_.get());
    // As start-up does: the generated table over the strict layer, the composite's brokers slot,
    // then the hand-written routes.
    composite_.brokers_handler = handler_;
    strict_ = api::NewStrictHandler(composite_, {});
    api::RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
    handler_->RegisterRoutes(app_);
  }

  Reply Do(std::string method, std::string target, std::string body = {}) {
    http::Request r;
    r.method = std::move(method);
    r.target = target;
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    r.body = std::move(body);
    http::Context c(std::move(r));
    app_.Serve(c);
    std::string out = c.Resp().body;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {c.Resp().status, out};
  }

  // A member of a JSON answer, written back as JSON text ("" when missing).
  static std::string Member(const std::string& body, std::string_view key) {
    auto v = json::Parse(body);
    if (!v) return "";
    const json::Value* m = v->Find(key);
    return m ? json::Serialize(*m) : "";
  }

  int64_t AddNats(const std::string& name) {
    Reply r = Do("POST", "/core/brokers/management",
                 R"({"type":"NATS","name":")" + name + R"(","url":"nats://h:4222"})");
    EXPECT_EQ(r.status, 201) << r.body;
    return std::stoll(Member(r.body, "id"));
  }

  std::shared_ptr<FakeBuilder> builder_;
  std::unique_ptr<brokers::StatisticService> stats_;
  FakeAuditor auditor_;
  mapper::BrokerMapper mapper_;
  std::shared_ptr<BrokersHandler> handler_;
  common::VornStrictHandler composite_;
  std::unique_ptr<api::StrictHandler> strict_;
  http::App app_;
};

TEST_F(BrokersHandlerTest, AddAnswersTheManagementRecord) {
  Reply r = Do("POST", "/core/brokers/management?force=TRUE",
               R"({"type":"NATS","name":"n1","url":"nats://h:4222","password":"pw"})");
  ASSERT_EQ(r.status, 201) << r.body;
  // Stored secrets are masked in every answer.
  EXPECT_EQ(r.body, R"({"id":1,"name":"n1","type":"NATS","enabled":true,"verified":true,)"
                    R"("url":"nats://h:4222","password":"********"})");
  EXPECT_FALSE(nats_->verified.back().force);
  ASSERT_EQ(auditor_.actions.size(), 1u);
  EXPECT_EQ(auditor_.actions[0].first, "CREATE_BROKER");
  EXPECT_EQ(auditor_.actions[0].second, (model::StringMap{{"brokerName", "n1"}}));
  // The statistics pass ran before the answer.
  EXPECT_EQ(Do("GET", "/core/brokers").body,
            R"([{"name":"n1","running":true,"status":"RUNNING","type":"NATS"}])");

  nats_->FailVerification("n2", "dial tcp 10.0.0.1:4222: i/o timeout");
  r = Do("POST", "/core/brokers/management?force=true",
         R"({"type":"NATS","name":"n2","url":"nats://10.0.0.1:4222"})");
  ASSERT_EQ(r.status, 201);
  EXPECT_TRUE(nats_->verified.back().force);
  EXPECT_EQ(Member(r.body, "enabled"), "false");
  EXPECT_EQ(Member(r.body, "verified"), "false");
  EXPECT_EQ(Member(r.body, "lastError"), R"("dial tcp 10.0.0.1:4222: i/o timeout")");
}

TEST_F(BrokersHandlerTest, SecretsInsideAddressesAndHeadersAreMasked) {
  Reply nats = Do("POST", "/core/brokers/management",
                  R"({"type":"NATS","name":"n","url":"nats://u:pw@h1:4222,nats://v:pw2@h2:4222"})");
  ASSERT_EQ(nats.status, 201) << nats.body;
  EXPECT_EQ(Member(nats.body, "url"), R"("nats://u:********@h1:4222,nats://v:********@h2:4222")");
  // Sent back masked with another host: the stored passwords stay.
  Reply moved = Do("PUT", "/core/brokers/management",
                   R"({"type":"NATS","name":"n","id":1,)"
                   R"("url":"nats://u:********@h3:4222,nats://v:********@h2:4222"})");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(Load(1).properties.Get("url"), "nats://u:pw@h3:4222,nats://v:pw2@h2:4222");

  Reply kafka = Do("POST", "/core/brokers/management",
                   R"({"type":"KAFKA","name":"k","bootstrapServers":"h:9092",)"
                   R"("kafkaConnectProperties":{"url":"http://u:cpw@connect:8083","headers":[)"
                   R"({"key":"Authorization","value":"Bearer tok"},{"key":"X-Team","value":"a"}]},)"
                   R"("schemaRegistryProperties":{"url":"http://sr:8081","headers":[)"
                   R"({"key":"x-api-key","value":"k1"}]}})");
  ASSERT_EQ(kafka.status, 201) << kafka.body;
  EXPECT_EQ(kafka.body.find("cpw"), std::string::npos) << kafka.body;
  EXPECT_EQ(kafka.body.find("tok"), std::string::npos) << kafka.body;
  EXPECT_EQ(kafka.body.find("k1"), std::string::npos) << kafka.body;
  EXPECT_EQ(Member(Member(kafka.body, "kafkaConnectProperties"), "headers"),
            R"([{"key":"Authorization","value":"********"},{"key":"X-Team","value":"a"}])");
  EXPECT_EQ(Member(Member(kafka.body, "kafkaConnectProperties"), "url"),
            R"("http://u:********@connect:8083")");

  // The answer sent back as it came keeps every stored secret; a header sent with a new value
  // takes it.
  auto v = json::Parse(kafka.body);
  ASSERT_TRUE(v);
  std::string back = kafka.body;
  const std::string masked_sr = R"({"key":"x-api-key","value":"********"})";
  back.replace(back.find(masked_sr), masked_sr.size(), R"({"key":"x-api-key","value":"k2"})");
  Reply same = Do("PUT", "/core/brokers/management", back);
  ASSERT_EQ(same.status, 200) << same.body;
  model::Broker stored = Load(std::stoll(Member(kafka.body, "id")));
  EXPECT_EQ(stored.properties.Get("kafkaconnect.address"), "http://u:cpw@connect:8083");
  EXPECT_EQ(stored.properties.Get("kafkaconnect.header"),
            R"([{"key":"Authorization","value":"Bearer tok"},{"key":"X-Team","value":"a"}])");
  EXPECT_EQ(stored.properties.Get("schemaregistry.header"),
            R"([{"key":"x-api-key","value":"k2"}])");
}

TEST_F(BrokersHandlerTest, AddAndUpdateFailures) {
  AddNats("taken");
  struct Case {
    const char* method;
    const char* body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"POST", R"({"type":"kafka","name":"x"})", 400,
       R"({"error":"invalid request body","message":"unknown broker type: kafka"})"},
      {"POST", "{", 400,
       R"({"error":"invalid request body","message":"unexpected end of JSON input"})"},
      {"POST", R"({"type":"NATS","name":""})", 400, R"({"error":"name is required"})"},
      {"POST", R"({"type":"NATS","name":"taken"})", 409,
       R"({"code":"CLUSTER_ALREADY_EXIST","error":"broker with this name already exists"})"},
      {"PUT", R"({"type":"NATS","name":"taken"})", 400, R"({"error":"id is required"})"},
      {"PUT", R"({"type":"NATS","name":"taken","id":42})", 404,
       R"({"code":"CLUSTER_NOT_FOUND","error":"broker not found"})"},
      {"PUT", R"({"type":"ETCD","name":"taken","id":1})", 400,
       R"({"code":"BROKER_TYPES_NOT_MATCH","error":"broker type cannot be changed"})"},
  };
  for (const Case& c : cases) {
    Reply r = Do(c.method, "/core/brokers/management", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.answer) << c.body;
  }
  EXPECT_EQ(auditor_.actions.size(), 1u);  // the one successful add

  // A mask sent back keeps the stored secret; a new value replaces it; none removes it.
  ASSERT_EQ(Do("PUT", "/core/brokers/management",
               R"({"type":"NATS","name":"taken","id":1,"url":"u","password":"first"})")
                .status,
            200);
  Reply ok = Do("PUT", "/core/brokers/management",
                R"({"type":"NATS","name":"renamed","id":1,"url":"nats://other",)"
                R"("password":"********"})");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(Member(ok.body, "url"), R"("nats://other")");
  EXPECT_EQ(Member(ok.body, "password"), R"("********")");
  EXPECT_EQ(Load(1).properties.Get("nats.password"), "first");
  EXPECT_EQ(auditor_.actions.back().first, "UPDATE_BROKER");
  EXPECT_EQ(auditor_.actions.back().second.at("brokerName"), "renamed");
  ASSERT_EQ(Do("PUT", "/core/brokers/management", R"({"type":"NATS","name":"r","id":1})").status,
            200);
  EXPECT_EQ(Load(1).properties.Get("nats.password"), "");
}

TEST_F(BrokersHandlerTest, ATakenNameIsAConflictAlsoWhenTheTableFindsIt) {
  const std::string conflict =
      R"({"code":"CLUSTER_ALREADY_EXIST","error":"broker with this name already exists"})";
  // Two adds of one name that both pass the catalogue's own check before either saves.
  nats_->MeetInVerification(2);
  Reply replies[2];
  {
    std::vector<std::thread> adds;
    for (Reply& r : replies) {
      adds.emplace_back([&] {
        r = Do("POST", "/core/brokers/management",
               R"({"type":"NATS","name":"same","url":"nats://h:4222"})");
      });
    }
    for (auto& t : adds) t.join();
  }
  std::sort(std::begin(replies), std::end(replies),
            [](const Reply& a, const Reply& b) { return a.status < b.status; });
  EXPECT_EQ(replies[0].status, 201) << replies[0].body;
  EXPECT_EQ(replies[1].status, 409);
  EXPECT_EQ(replies[1].body, conflict);

  // A rename to a name another broker holds.
  int64_t other = AddNats("other");
  Reply rename = Do(
      "PUT", "/core/brokers/management",
      R"({"type":"NATS","name":"same","url":"nats://h:4222","id":)" + std::to_string(other) + "}");
  EXPECT_EQ(rename.status, 409);
  EXPECT_EQ(rename.body, conflict);
  EXPECT_EQ(Load(other).name, "other");
}

TEST_F(BrokersHandlerTest, AManagementRequestAnswersWithinTheProbeLimitWhileABrokerHangs) {
  AddNats("dead");
  builder_->Hang("dead");  // from now on its probe answers only when told to stop (or after 10 s)
  stats_->SetProbeLimit(1s);
  auto start = std::chrono::steady_clock::now();
  AddNats("alive");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  auto all = json::Parse(Do("GET", "/core/brokers").body);
  ASSERT_TRUE(all);
  std::map<std::string, std::string> statuses;
  for (const auto& rec : all->array()) {
    const json::Value* message = rec.Find("errorMessage");
    statuses[rec.Find("name")->text()] =
        rec.Find("status")->text() + (message ? " " + message->text() : "");
  }
  EXPECT_EQ(statuses,
            (std::map<std::string, std::string>{
                {"alive", "RUNNING"},
                {"dead", "ERROR broker did not answer the statistics probe within 1s"}}));
}

TEST_F(BrokersHandlerTest, EnableDisableDelete) {
  int64_t id = AddNats("n");
  std::string path = std::to_string(id);
  EXPECT_EQ(Do("PUT", "/core/brokers/management/enable/x1").body, R"({"error":"invalid id"})");
  EXPECT_EQ(Do("PUT", "/core/brokers/management/enable/x1").status, 400);
  EXPECT_EQ(Do("DELETE", "/core/brokers/management/99999999999999999999").status, 400);

  Reply again = Do("PUT", "/core/brokers/management/enable/" + path);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body,
            R"({"code":"CLUSTER_ALREADY_ENABLED","error":"broker is already enabled"})");

  Reply off = Do("PUT", "/core/brokers/management/disable/+" + path);
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(Member(off.body, "enabled"), "false");
  EXPECT_EQ(Do("GET", "/core/brokers").body, "[]");  // gone from the statistics at once
  Reply off_again = Do("PUT", "/core/brokers/management/disable/" + path);
  EXPECT_EQ(off_again.status, 409);
  EXPECT_EQ(off_again.body,
            R"({"code":"CLUSTER_ALREADY_DISABLED","error":"broker is already disabled"})");

  EXPECT_EQ(Do("PUT", "/core/brokers/management/enable/" + path).status, 200);
  EXPECT_EQ(Do("PUT", "/core/brokers/management/disable/404").body,
            R"({"code":"CLUSTER_NOT_FOUND","error":"broker not found"})");

  Reply gone = Do("DELETE", "/core/brokers/management/" + path);
  ASSERT_EQ(gone.status, 200);
  EXPECT_EQ(gone.body, R"({"message":"broker deleted successfully","name":"n"})");
  Reply missing = Do("DELETE", "/core/brokers/management/" + path);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"code":"CLUSTER_NOT_FOUND","error":"broker not found"})");

  std::vector<std::string> subtypes;
  for (const auto& a : auditor_.actions) subtypes.push_back(a.first);
  EXPECT_EQ(subtypes, (std::vector<std::string>{"CREATE_BROKER", "DISABLE_BROKER", "ENABLE_BROKER",
                                                "DELETE_BROKER"}));
  EXPECT_EQ(auditor_.actions.back().second, (model::StringMap{{"brokerName", "n"}}));
}

// A stored broker whose sealed properties no longer open: the listing shows it with the reason,
// a change of it is refused with that reason, deleting it works, and the rest work as before.
TEST_F(BrokersHandlerTest, ADamagedRowIsListedRefusedForChangesAndDeleted) {
  int64_t good = AddNats("good");
  int64_t bad = AddNats("bad");
  ASSERT_TRUE(db_->Exec("UPDATE brokers SET properties = 'damaged' WHERE id = ?", {bad}));
  const std::string path = std::to_string(bad);

  Reply list = Do("GET", "/core/brokers/management");
  ASSERT_EQ(list.status, 200) << list.body;
  auto v = json::Parse(list.body);
  ASSERT_TRUE(v);
  const auto& brokers = v->Find("brokers")->array();
  ASSERT_EQ(brokers.size(), 2u);
  EXPECT_EQ(brokers[0].Find("name")->text(), "bad");
  EXPECT_EQ(json::Serialize(*brokers[0].Find("id")), path);
  ASSERT_TRUE(brokers[0].Find("lastError"));
  EXPECT_NE(brokers[0].Find("lastError")->text().find("properties"), std::string::npos);
  EXPECT_EQ(brokers[1].Find("name")->text(), "good");

  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"PUT", "/core/brokers/management/enable/" + path},
           {"PUT", "/core/brokers/management/disable/" + path},
       }) {
    Reply r = Do(method, target);
    EXPECT_EQ(r.status, 409) << target;
    EXPECT_EQ(Member(r.body, "code"), "\"CLUSTER_UNREADABLE\"") << r.body;
    EXPECT_NE(r.body.find("cannot be read"), std::string::npos) << r.body;
  }
  Reply added = Do("POST", "/core/brokers/management",
                   R"({"type":"NATS","name":"third","url":"nats://h:4222"})");
  EXPECT_EQ(added.status, 201) << added.body;
  Reply gone = Do("DELETE", "/core/brokers/management/" + path);
  EXPECT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(Do("PUT", "/core/brokers/management/disable/" + std::to_string(good)).status, 200);
}

TEST_F(BrokersHandlerTest, ManagementListingPagesAndSearches) {
  EXPECT_EQ(Do("GET", "/core/brokers/management?perPage=10").body,
            R"({"brokers":[],"pageCount":1})");
  for (const char* name : {"b1-Orders", "b2", "b3", "b4-orders", "b5"}) AddNats(name);
  Do("POST", "/core/brokers/management",
     R"({"type":"KAFKA","name":"k-ORDERS","bootstrapServers":"h:9092"})");

  auto names = [&](const std::string& query) {
    Reply r = Do("GET", "/core/brokers/management" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    auto v = json::Parse(r.body);
    for (const auto& b : v->Find("brokers")->array()) out.push_back(b.Find("name")->text());
    out.push_back("pages=" + Member(r.body, "pageCount"));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("?type=NATS&perPage=2&page=3"), (V{"b5", "pages=3"}));
  EXPECT_EQ(names("?type=NATS&perPage=2&page=4"), (V{"pages=3"}));
  EXPECT_EQ(names("?type=NATS&perPage=2&page=0"), (V{"b1-Orders", "b2", "pages=3"}));
  EXPECT_EQ(names("?type=NATS"), (V{"b1-Orders", "b2", "b3", "b4-orders", "b5", "pages=1"}));
  EXPECT_EQ(names("?search=ORDER"), (V{"b1-Orders", "b4-orders", "k-ORDERS", "pages=1"}));
  EXPECT_EQ(names("?type=KAFKA"), (V{"k-ORDERS", "pages=1"}));

  Reply bad = Do("GET", "/core/brokers/management?page=x");
  EXPECT_EQ(bad.status, 400);
  // The route binding refuses it before the operation runs.
  EXPECT_EQ(Member(bad.body, "message").rfind(R"("Invalid format for parameter page: )", 0), 0u)
      << bad.body;
}

TEST_F(BrokersHandlerTest, ManagementListingCarriesEachMaskedRecord) {
  // Each listed broker is the record a change answers: its kind's own members, secrets masked.
  const std::pair<const char*, const char*> adds[] = {
      {"NATS", R"({"type":"NATS","name":"n","url":"nats://u:upw@h1:4222","password":"pw"})"},
      {"KAFKA", R"({"type":"KAFKA","name":"k","bootstrapServers":"h:9092",)"
                R"("kafkaConnectProperties":{"url":"http://u:cpw@connect:8083","headers":[)"
                R"({"key":"Authorization","value":"Bearer tok"}]}})"},
  };
  std::vector<std::string> answers;
  for (const auto& [type, body] : adds) {
    Reply added = Do("POST", "/core/brokers/management", body);
    ASSERT_EQ(added.status, 201) << added.body;
    answers.push_back(added.body);
    Reply listed = Do("GET", std::string("/core/brokers/management?perPage=5&type=") + type);
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(listed.body, R"({"brokers":[)" + added.body + R"(],"pageCount":1})");
    for (const char* secret : {"upw", "\"pw\"", "cpw", "tok"}) {
      EXPECT_EQ(listed.body.find(secret), std::string::npos) << secret << " in " << listed.body;
    }
  }
  Reply all = Do("GET", "/core/brokers/management");  // in the order of the names
  EXPECT_EQ(all.body, R"({"brokers":[)" + answers[1] + "," + answers[0] + R"(],"pageCount":1})");
  EXPECT_EQ(Member(Do("GET", "/core/brokers/management?type=NATS").body, "brokers"),
            R"([{"id":1,"name":"n","type":"NATS","enabled":true,"verified":true,)"
            R"("url":"nats://u:********@h1:4222","password":"********"}])");

  // The listed record sent back as it came (the edit screen saves it so) keeps every secret.
  auto listed = json::Parse(all.body);
  ASSERT_TRUE(listed);
  for (const json::Value& record : listed->Find("brokers")->array()) {
    Reply saved = Do("PUT", "/core/brokers/management", json::Serialize(record));
    ASSERT_EQ(saved.status, 200) << saved.body;
  }
  model::Broker nats = Load(1);
  EXPECT_EQ(nats.properties.Get("url"), "nats://u:upw@h1:4222");
  EXPECT_EQ(nats.properties.Get("nats.password"), "pw");
  model::Broker kafka = Load(2);
  EXPECT_EQ(kafka.properties.Get("kafkaconnect.address"), "http://u:cpw@connect:8083");
  EXPECT_EQ(kafka.properties.Get("kafkaconnect.header"),
            R"([{"key":"Authorization","value":"Bearer tok"}])");
}

TEST_F(BrokersHandlerTest, CopyThroughTheStrictPath) {
  int64_t id = AddNats("src");
  std::string path = "/core/brokers/management/copy/" + std::to_string(id);
  struct Case {
    std::string query;
    const char* message;
  };
  for (const Case& c : {Case{"?brokerName=%20", "brokerName is required"},
                        Case{"?brokerName=src", "broker with this name already exists"}}) {
    Reply r = Do("POST", path + c.query);
    EXPECT_EQ(r.status, 400) << c.query;
    EXPECT_EQ(Member(r.body, "message"), json::Serialize(json::Value::String(c.message)));
  }
  EXPECT_EQ(Member(Do("POST", "/core/brokers/management/copy/77?brokerName=x").body, "message"),
            R"("broker not found")");

  Reply r = Do("POST", path + "?brokerName=%20copy%20");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"enabled":true,"id":2,"name":"copy","type":"NATS","verified":true})");
  EXPECT_EQ(auditor_.actions.back().first, "COPY_BROKER");
  EXPECT_EQ(auditor_.actions.back().second,
            (model::StringMap{{"brokerName", "copy"}, {"sourceId", std::to_string(id)}}));
  EXPECT_EQ(stats_->GetStatistics().size(), 2u);
}

}  // namespace
}  // namespace vorn::core::handler
