// Scenario versions, the launch history, the monitoring views and the charts through the running
// backend: versions recorded by saves and on request, read and restored; launches stored in the
// workflow database listed with filters, sorted and paged; the monitoring list in the zone of "TZ".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "tests/support/backend.hpp"

namespace vorn::testing {
namespace {

class BackendScenarioHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) old_tz_ = tz;
    setenv("TZ", "Europe/Moscow", 1);  // three hours east of UTC, for the backend
    ASSERT_TRUE(backend_.Start()) << backend_.Err();
    auto added = Call("POST", "/core/scenarios/orders");
    ASSERT_EQ(added.status, 200) << added.body;
    mine_ = Member(added.body, "id");
    ASSERT_FALSE(mine_.empty()) << added.body;
    Sql(backend_.DbPath(),
        "INSERT INTO scenarios (name, user_id, author_id, status, validated, creation_date) "
        "VALUES ('theirs', 99, 99, 'CREATED', 0, '2026-01-01 00:00:00 +0000 UTC')");
    theirs_ = Sql(backend_.DbPath(), "SELECT id FROM scenarios WHERE name = 'theirs'");
  }
  void TearDown() override {
    EXPECT_EQ(backend_.Stop(), 0);
    if (old_tz_) {
      setenv("TZ", old_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  HttpAnswer Call(const std::string& method, const std::string& target,
                  const std::string& body = "") {
    return JsonCall(backend_.Port(), method, target, body);
  }
  std::string Workflow(const std::string& statement) {
    return Sql(backend_.Dir() + "/workflow.db", statement);
  }
  // A launch row as the scenario run writes it.
  void AddLaunch(const std::string& scenario, const std::string& state, const std::string& type,
                 const std::string& start, const std::string& end, const std::string& duration) {
    Workflow(
        "INSERT INTO scenario_launch_history (scenario_id, scenario_name, state, launch_type, "
        "start_time, end_time, duration_ms, creation_time) VALUES (" +
        scenario + ", 'orders', '" + state + "', '" + type + "', '" + start + "', " + end + ", " +
        duration + ", '" + start + "')");
  }

  Backend backend_{VORN_BINARY};
  std::optional<std::string> old_tz_;
  std::string mine_, theirs_;
};

TEST_F(BackendScenarioHistoryTest, VersionsAreRecordedReadAndRestored) {
  const std::string versions = "/core/scenarios/versions/" + mine_;
  ASSERT_EQ(Call("PUT", "/core/scenarios", R"({"id":)" + mine_ + R"(,"timeout":"PT1M"})").status,
            200);
  auto saved = Call("PUT", "/core/scenarios", R"({"id":)" + mine_ + R"(,"name":"orders v2"})");
  ASSERT_EQ(saved.status, 200) << saved.body;

  auto list = Call("GET", versions);
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(
      list.body.rfind(R"({"name":"orders v2","pageCount":1,"versions":[{"actualVersion":true,)", 0),
      0u)
      << list.body;
  EXPECT_NE(list.body.find(R"("id":2,"name":"orders v2","version":2},{"actualVersion":false,)"),
            std::string::npos)
      << list.body;
  EXPECT_NE(list.body.find(R"("id":1,"name":"orders","version":1}]})"), std::string::npos);

  auto created = Call("POST", versions + "?versionName=%20release%201%20");
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(created.body, "");
  EXPECT_EQ(Call("GET", versions + "/3").body,
            R"({"id":3,"name":"release 1","scenarioId":)" + mine_ +
                R"(,"scenarioName":"orders v2","scenarioTimeout":"PT1M","version":3})"
                "\n");
  auto second = Call("GET", versions + "?page=2&perPage=2");
  EXPECT_EQ(second.body.rfind(
                R"({"name":"orders v2","pageCount":2,"versions":[{"actualVersion":false,)", 0),
            0u)
      << second.body;
  EXPECT_NE(second.body.find(R"("id":1,"name":"orders","version":1}]})"), std::string::npos)
      << second.body;

  struct Refusal {
    std::string method, target, message;
  };
  const std::vector<Refusal> refusals = {
      {"POST", versions + "?versionName=%20%20", "validation error"},
      {"POST", "/core/scenarios/versions/999?versionName=%20", "validation error"},
      {"POST", "/core/scenarios/versions/" + theirs_ + "?versionName=v", "scenario not found"},
      {"GET", "/core/scenarios/versions/" + theirs_, "scenario not found"},
      {"GET", versions + "/999", "scenario version not found"},
      {"POST", versions + "/999", "scenario version not found"},
  };
  for (const auto& r : refusals) {
    auto a = Call(r.method, r.target);
    EXPECT_EQ(a.status, 400) << r.target;
    EXPECT_EQ(a.body, R"({"message":")" + r.message + "\"}\n") << r.target;
  }
  auto unnamed = Call("POST", versions);
  EXPECT_EQ(unnamed.status, 400);
  EXPECT_NE(unnamed.body.find("Invalid format for parameter versionName"), std::string::npos)
      << unnamed.body;

  auto changed = Call("POST", versions + "/1");
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.body, "");
  auto scenario = Call("GET", "/core/scenarios/" + mine_);
  EXPECT_NE(scenario.body.find(R"("name":"orders")"), std::string::npos) << scenario.body;
  EXPECT_NE(scenario.body.find(R"("status":"CREATED")"), std::string::npos) << scenario.body;
  EXPECT_NE(scenario.body.find(R"("validated":false)"), std::string::npos) << scenario.body;
  EXPECT_EQ(Sql(backend_.DbPath(), "SELECT version_id FROM scenarios WHERE id = " + mine_), "1");
  EXPECT_NE(Call("GET", versions).body.find(R"("actualVersion":true,"createDttm")"),
            std::string::npos);
}

TEST_F(BackendScenarioHistoryTest, HistoryMonitoringAndCharts) {
  AddLaunch(mine_, "DONE", "USER", "2026-02-01T21:30:00.500000000Z",
            "'2026-02-01T21:30:01.750000000Z'", "1250");
  AddLaunch(mine_, "ERROR", "SCHEDULE", "2026-02-01T21:30:00.000000000Z",
            "'2026-02-01T21:30:00.100000000Z'", "100");
  AddLaunch(mine_, "STARTED", "USER", "2026-02-02T08:00:00.000000000Z", "NULL", "NULL");
  AddLaunch(theirs_, "DONE", "USER", "2026-02-03T08:00:00.000000000Z",
            "'2026-02-03T08:00:01.000000000Z'", "1000");
  const std::string history = "/core/scenarios/history/" + mine_;

  auto all = Call("GET", history + "?startDate=2026-02-01T21:30:00Z&sortOrder=ASC");
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(all.body,
            R"({"items":[{"creationTime":"2026-02-01T21:30:00","duration":100,)"
            R"("endTime":"2026-02-01T21:30:00","id":2,"initiator":"SCHEDULE","name":"orders",)"
            R"("startTime":"2026-02-01T21:30:00","state":"ERROR"},)"
            R"({"creationTime":"2026-02-01T21:30:00","duration":1250,)"
            R"("endTime":"2026-02-01T21:30:01","id":1,"initiator":"USER","name":"orders",)"
            R"("startTime":"2026-02-01T21:30:00","state":"DONE"},)"
            R"({"creationTime":"2026-02-02T08:00:00","id":3,"initiator":"USER","name":"orders",)"
            R"("startTime":"2026-02-02T08:00:00","state":"STARTED"}],"pageCount":1})"
            "\n");
  struct Query {
    std::string query, ids;
  };
  const std::vector<Query> queries = {
      {"?endDate=2026-02-01T21:30:00Z", R"("id":2)"},
      {"?endDate=2026-02-02T00:30:00.5%2B03:00", R"("id":1 "id":2)"},
      {"?startDate=2026-02-01T21:30:01Z&endDate=2026-02-02T09:00:00Z&dateSearchType=PERIOD",
       R"("id":3 "id":1)"},
      {"?dateSearchType=COMPLETION&startDate=2026-02-01T00:00:00Z", R"("id":1 "id":2)"},
      {"?state=DONE", R"("id":1)"},
      {"?launchType=SCHEDULE", R"("id":2)"},
      {"?sortBy=DURATION", R"("id":1 "id":2 "id":3)"},
      {"?page=2&perPage=2", R"("id":2)"},
      {"?page=5&perPage=2", ""},
      {"?state=RUNNING", ""},
  };
  for (const auto& q : queries) {
    auto a = Call("GET", history + q.query);
    ASSERT_EQ(a.status, 200) << q.query << " " << a.body;
    std::string ids;
    for (size_t at = a.body.find("\"id\":"); at != std::string::npos;
         at = a.body.find("\"id\":", at + 1)) {
      ids += (ids.empty() ? "" : " ") + a.body.substr(at, 6);
    }
    EXPECT_EQ(ids, q.ids) << q.query << " " << a.body;
  }
  EXPECT_NE(Call("GET", history + "?page=5&perPage=2").body.find(R"({"items":[],"pageCount":2})"),
            std::string::npos);
  EXPECT_EQ(Call("GET", "/core/scenarios/history/" + theirs_).body,
            R"({"message":"scenario not found"})"
            "\n");
  auto bad = Call("GET", history + "?startDate=yesterday");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("Invalid format for parameter startDate"), std::string::npos) << bad.body;

  // The monitoring list shows the latest launch in the zone of "TZ".
  auto monitoring = Call("GET", "/core/scenarios/monitoring?page=1&perPage=10");
  ASSERT_EQ(monitoring.status, 200) << monitoring.body;
  EXPECT_NE(monitoring.body.find(R"("initiator":"USER","name":"orders",)"
                                 R"("startTime":"2026-02-02T11:00:00+03:00","state":"RUNNING"}],)"
                                 R"("pageCount":1})"),
            std::string::npos)
      << monitoring.body;
  EXPECT_EQ(monitoring.body.find("theirs"), std::string::npos);
  EXPECT_NE(monitoring.body.find("+03:00\",\"id\":" + mine_), std::string::npos) << monitoring.body;
  EXPECT_EQ(Call("GET", "/core/scenarios/monitoring/77").body, "{\"id\":77}\n");
  EXPECT_EQ(Call("GET", "/core/scenarios/monitoring/x").body, R"({"error":"invalid scenarioId"})"
                                                              "\n");

  // The charts count by the UTC day of the start.
  EXPECT_EQ(Call("POST", "/core/scenarios/monitoring/chart1", "{}").body,
            R"({"items":[{"date":"2026-02-01","totalLaunch":2,"unsuccessfulLaunch":1},)"
            R"({"date":"2026-02-02","totalLaunch":1,"unsuccessfulLaunch":0}]})"
            "\n");
  EXPECT_EQ(Call("POST", "/core/scenarios/monitoring/chart1",
                 R"({"startTime":"2026-02-02","endTime":"2026-02-02"})")
                .body,
            R"({"items":[{"date":"2026-02-02","totalLaunch":1,"unsuccessfulLaunch":0}]})"
            "\n");
  EXPECT_EQ(Call("POST", "/core/scenarios/monitoring/chart2", R"({"state":"RUNNING"})").body,
            R"({"items":[{"date":"2026-02","totalLaunch":1}]})"
            "\n");
  EXPECT_EQ(Call("GET", "/core/scenarios/monitoring/chart3").body,
            R"({"items":[{"error":1,"run":1,"total":3}]})"
            "\n");
  EXPECT_EQ(Call("POST", "/core/scenarios/monitoring/chart1", R"({"initiator":99})").body,
            R"({"message":"forbidden"})"
            "\n");
  EXPECT_EQ(Call("POST", "/core/scenarios/monitoring/chart2", R"({"startTime":"soon"})").body,
            R"({"message":"validation error: chart time"})"
            "\n");
  auto not_json = Call("POST", "/core/scenarios/monitoring/chart1", "{not json");
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(not_json.body.rfind(R"({"message":)", 0), 0u) << not_json.body;
}

}  // namespace
}  // namespace vorn::testing
