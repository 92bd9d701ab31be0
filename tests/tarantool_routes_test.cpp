// The Tarantool routes served in-process against the tests' own server: input checks, paging,
// the answers' shapes and texts.
#include <gtest/gtest.h>

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/tarantool/handler/routes.hpp"
#include "internal/core/handler/handler_test_support.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/log/logger.hpp"
#include "tests/support/tarantool.hpp"
#include "tests/tarantool_test_support.hpp"

namespace vorn::tarantool {
namespace {

using core::handler::Call;

class Routes : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartTarantool();
    adapter.UpdateBrokers(
        {}, {StoredBroker("tt", "127.0.0.1:" + std::to_string(testing::TarantoolPort()))});
    // The generated route table over the composite, then the area's own routes, as the service
    // serves them.
    composite.tarantool_handler = std::make_shared<Handler>(services);
    strict = api::NewStrictHandler(composite, {});
    api::RegisterHandlersWithBaseURL(app.Routes(), *strict, "");
    RegisterRoutes(app, nullptr, services);
  }
  void Lua(const std::string& text) {
    auto c = brokers->GetClient({}, "tt");
    ASSERT_TRUE(c);
    auto r = c->conn->Eval(text, {}, {});
    ASSERT_TRUE(r) << r.error().Text();
  }

  log::Logger logger{log::Level::kFatal, log::Logger::Format::kConsole};
  std::shared_ptr<BrokerService> brokers =
      std::make_shared<BrokerService>(std::make_shared<TarantoolBrokerStorage>(),
                                      std::make_shared<ClientService>(&logger), &logger);
  AdapterService adapter{brokers, &logger};
  std::shared_ptr<Services> services = std::make_shared<Services>(brokers);
  common::VornStrictHandler composite;
  std::unique_ptr<api::StrictHandler> strict;
  http::App app;
};

TEST(TarantoolFormattedValue, NumbersStayNumbersAndNonFiniteTextsStayTexts) {
  struct Case {
    const char* text;
    const char* json;
  };
  for (const Case& c :
       {Case{"true", "true"}, Case{"false", "false"}, Case{"1", "1"}, Case{"0", "0"},
        Case{"007", "7"}, Case{"-12", "-12"}, Case{"9223372036854775807", "9223372036854775807"},
        Case{"18446744073709551615", "18446744073709551615"},
        Case{"-9223372036854775809", "-9223372036854775809"},
        Case{"+123456789012345678901234567890", "123456789012345678901234567890"},
        Case{"1.5", "1.5"}, Case{"1e+06", "1000000"}, Case{"NaN", "\"NaN\""},
        Case{"Inf", "\"Inf\""}, Case{"-Infinity", "\"-Infinity\""}, Case{"True", "\"True\""},
        Case{"word", "\"word\""}, Case{"", "\"\""}}) {
    json::Writer w;
    ASSERT_TRUE(json::ToJson(w, ParseFormattedValue(c.text)));
    EXPECT_EQ(w.text(), c.json) << c.text;
  }
}

TEST_F(Routes, InputErrorsAnswer400AndServiceErrors500) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* answer;
  };
  for (const Case& c : {
           Case{"DELETE", "/core/tarantool/tt/q/tasks/abc", "", 400,
                R"({"error":"taskId must be a valid integer"})"},
           Case{"POST", "/core/tarantool/tt/queues/bad-name", "", 400,
                R"j({"error":"queue name must be alphanumeric (underscores allowed)"})j"},
           Case{"POST", "/core/tarantool/tt/queues/q1", "{not json", 400,
                R"({"error":"invalid request body"})"},
           Case{"DELETE", "/core/tarantool/tt/spaces/s/tuples", R"({"index":"primary"})", 400,
                R"({"error":"index and value must be provided"})"},
           Case{"DELETE", "/core/tarantool/tt/spaces/s/tuples", R"({"index":"","value":{"a":1}})",
                400, R"({"error":"index and value must be provided"})"},
           Case{"GET", "/core/tarantool/nobody/queues", "", 500,
                R"({"error":"tarantool broker not found: nobody"})"},
           Case{"GET", "/core/tarantool/tt/queues/nothing", "", 500,
                R"({"error":"queue not found: nothing"})"},
           Case{"PATCH", "/core/tarantool/tt/nothing/tasks/1/bury", "", 500,
                R"({"error":"queue not found: nothing"})"},
           // A page that does not read is the first, a repeated value counts once.
           Case{"GET", "/core/tarantool/nobody/spaces?page=x&perPage=&search=a&search=b", "", 500,
                R"({"error":"tarantool broker not found: nobody"})"},
           Case{"PATCH", "/core/tarantool/tt/q/tasks/1x/acknowledge", "", 400,
                R"({"error":"taskId must be a valid integer"})"},
           Case{"POST", "/core/tarantool/tt/spaces/s1", "[1]", 400,
                R"({"error":"invalid request body"})"},
           Case{"POST", "/core/tarantool/tt/q/tasks", R"({"data":1})", 400,
                R"({"error":"invalid request body"})"},
           Case{"GET", "/core/tarantool/nobody/review?pretty", "", 500,
                "{\n  \"error\": \"tarantool broker not found: nobody\"\n}"},
       }) {
    auto a = Call(app, c.method, c.target, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << ": " << a.body;
    EXPECT_EQ(a.body, c.answer) << c.method << " " << c.target;
  }
  auto missing = Call(app, "DELETE", "/core/tarantool/tt/queues/nothing");
  EXPECT_EQ(missing.status, 500);
  EXPECT_NE(missing.body.find("failed to delete Tarantool queue: "), std::string::npos);
  EXPECT_NE(missing.body.find("Queue not found: nothing"), std::string::npos);
}

TEST_F(Routes, QueuesAreCreatedAndPaged) {
  Lua("require('queue') for _, t in box.space._queue:pairs() do if t[1]:find('^page_') then "
      "require('queue').tube[t[1]]:drop() end end");
  auto fifo = Call(app, "POST", "/core/tarantool/tt/queues/page_00");
  ASSERT_EQ(fifo.status, 200) << fifo.body;
  EXPECT_NE(fifo.body.find(R"("type":"FIFO")"), std::string::npos) << fifo.body;
  auto unknown = Call(app, "POST", "/core/tarantool/tt/queues/page_01?type=UNKNOWN",
                      R"({"options":{"temporary":true}})");
  ASSERT_EQ(unknown.status, 200) << unknown.body;
  EXPECT_NE(unknown.body.find(R"("type":"FIFO")"), std::string::npos) << unknown.body;
  EXPECT_NE(unknown.body.find(R"("options":{"temporary":true})"), std::string::npos);
  for (int i = 2; i < 25; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "page_%02d", i);
    ASSERT_EQ(Call(app, "POST", std::string("/core/tarantool/tt/queues/") + name + "?type=FIFO_TTL")
                  .status,
              200);
  }
  auto p3 = Call(app, "GET", "/core/tarantool/tt/queues?search=page_&page=3&perPage=0");
  ASSERT_EQ(p3.status, 200);
  EXPECT_NE(p3.body.find(R"("pageCount":3)"), std::string::npos) << p3.body;
  EXPECT_NE(p3.body.find("page_20"), std::string::npos);
  EXPECT_NE(p3.body.find("page_24"), std::string::npos);
  EXPECT_EQ(p3.body.find("page_19"), std::string::npos);
  auto p4 = Call(app, "GET", "/core/tarantool/tt/queues?search=page_&page=4");
  EXPECT_EQ(p4.body, R"({"pageCount":3,"queues":[]})");
  auto fifo_only = Call(app, "GET", "/core/tarantool/tt/queues?search=page_&type=FIFO&perPage=100");
  EXPECT_NE(fifo_only.body.find(R"("pageCount":1)"), std::string::npos);
  EXPECT_EQ(fifo_only.body.find("FIFO_TTL"), std::string::npos);

  auto tasks = Call(app, "GET", "/core/tarantool/tt/page_00/tasks");
  EXPECT_EQ(tasks.body, R"({"pageCount":1,"tasks":[]})");
  ASSERT_EQ(Call(app, "POST", "/core/tarantool/tt/page_00/tasks", R"({"data":"{\"n\":5}"})").status,
            200);
  tasks = Call(app, "GET", "/core/tarantool/tt/page_00/tasks");
  EXPECT_NE(tasks.body.find(R"("data":{"n":5})"), std::string::npos) << tasks.body;
  EXPECT_NE(tasks.body.find(R"("state":"READY")"), std::string::npos) << tasks.body;
  EXPECT_EQ(Call(app, "DELETE", "/core/tarantool/tt/page_00/tasks/0").status, 200);
  Lua("require('queue') for _, t in box.space._queue:pairs() do if t[1]:find('^page_') then "
      "require('queue').tube[t[1]]:drop() end end");
}

TEST_F(Routes, TuplesAreAnsweredNormalized) {
  Lua("if box.space.route_t then box.space.route_t:drop() end");
  auto created = Call(app, "POST", "/core/tarantool/tt/spaces/route_t",
                      R"({"fieldDefs":[{"name":"id","type":"STRING"},{"name":"v","type":"ANY"},)"
                      R"({"name":"m","type":"ANY"}]})");
  ASSERT_EQ(created.status, 200) << created.body;
  auto empty = Call(app, "GET", "/core/tarantool/tt/spaces/route_t/tuples");
  EXPECT_EQ(empty.body, R"({"pageCount":1})");

  auto one = Call(app, "POST", "/core/tarantool/tt/spaces/route_t/tuples",
                  R"({"values":["1", "NaN", {"value": 2, "other": 3}]})");
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.body, R"({"values":["1","NaN",{"other":3,"value":2}],)"
                      R"("formattedValues":{"id":1,"m":"map[other:3 value:2]","v":"NaN"}})");
  ASSERT_EQ(Call(app, "POST", "/core/tarantool/tt/spaces/route_t/tuples",
                 R"({"values":["true", 9007199254740993, {"value": 4}]})")
                .status,
            200);
  auto listed =
      Call(app, "GET", "/core/tarantool/tt/spaces/route_t/tuples?search=9007199254740993");
  EXPECT_EQ(listed.body,
            R"({"pageCount":1,"tuples":[{"values":["true",9007199254740993,4],)"
            R"("formattedValues":{"id":true,"m":"map[value:4]","v":9007199254740993}}]})");

  // The largest unsigned integer, stored as such, is answered with every digit in both forms.
  Lua("box.space.route_t:insert({'u64', 18446744073709551615ULL, 0})");
  auto u64 = Call(app, "GET", "/core/tarantool/tt/spaces/route_t/tuples?search=u64");
  EXPECT_EQ(u64.body, R"({"pageCount":1,"tuples":[{"values":["u64",18446744073709551615,0],)"
                      R"("formattedValues":{"id":"u64","m":0,"v":18446744073709551615}}]})");

  auto no_key = Call(app, "DELETE", "/core/tarantool/tt/spaces/route_t/tuples",
                     R"({"index":"primary","value":{}})");
  EXPECT_EQ(no_key.status, 500) << no_key.body;  // a null key, which the server refuses
  EXPECT_EQ(Call(app, "DELETE", "/core/tarantool/tt/spaces/route_t/tuples",
                 R"({"index":"primary","value":{"id":"1"}})")
                .status,
            200);
  EXPECT_EQ(Call(app, "DELETE", "/core/tarantool/tt/spaces/route_t").status, 200);
}

TEST_F(Routes, ReviewConfigAndSpaces) {
  auto review = Call(app, "GET", "/core/tarantool/tt/review");
  ASSERT_EQ(review.status, 200) << review.body;
  EXPECT_NE(review.body.find(R"("status":"RUNNING")"), std::string::npos);
  auto config = Call(app, "GET", "/core/tarantool/tt/config");
  ASSERT_EQ(config.status, 200);
  EXPECT_NE(config.body.find(R"("config":{"box":{)"), std::string::npos) << config.body;
  auto spaces = Call(app, "GET", "/core/tarantool/tt/spaces?search=_space&perPage=1");
  ASSERT_EQ(spaces.status, 200);
  EXPECT_NE(spaces.body.find(R"("name":"_space")"), std::string::npos) << spaces.body;
  auto one = Call(app, "GET", "/core/tarantool/tt/spaces/_space");
  EXPECT_NE(one.body.find(R"("isSystem":true)"), std::string::npos) << one.body;
}

}  // namespace
}  // namespace vorn::tarantool
