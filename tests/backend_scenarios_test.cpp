// Scenario management and the run-context API through the running backend: every scenario route
// with its answers and statuses, every "/context/" route with its binding texts, and launches
// through the scenario engine, also across a kill of the backend in the middle of a run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/backend.hpp"

namespace vorn::testing {
namespace {

// How many times `what` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Reply {
  int status = 0;
  std::string body;  // without the JSON answer's closing line feed
};

class BackendScenariosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend_.Start()) << backend_.Err();
    Sql(backend_.DbPath(), "INSERT INTO users (login) VALUES ('someone-else')");
    const std::string other =
        Sql(backend_.DbPath(), "SELECT id FROM users WHERE login = 'someone-else'");
    Sql(backend_.DbPath(),
        "INSERT INTO scenarios (name, user_id, author_id, status, validated, creation_date) "
        "VALUES ('theirs', " +
            other + ", " + other + ", 'CREATED', 1, '2026-01-01 00:00:00 +0000 UTC')");
    theirs_ = Sql(backend_.DbPath(), "SELECT id FROM scenarios WHERE name = 'theirs'");
  }
  void TearDown() override { EXPECT_EQ(backend_.Stop(), 0); }

  Reply Call(const std::string& method, const std::string& target, const std::string& body = "",
             std::vector<std::string> headers = {}) {
    if (!body.empty()) headers.push_back("Content-Type: application/json");
    auto a = HttpRequest(backend_.Port(), method, target, body, headers);
    if (!a) return {};
    Reply r{a->status, a->body};
    if (!r.body.empty() && r.body.back() == '\n') r.body.pop_back();
    return r;
  }
  // An error of a scenario route.
  void ExpectError(const Reply& r, int status, const std::string& text) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.body, R"({"error":")" + text + R"("})");
  }
  // An error of a run-context route: status 400 and the message.
  void ExpectMessage(const Reply& r, const std::string& text) {
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.body, R"({"message":")" + text + R"("})");
  }
  void ExpectMessagePrefix(const Reply& r, const std::string& prefix) {
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.body.rfind(R"({"message":")" + prefix, 0), 0u) << r.body;
  }

  // A new scenario whose stored document is `doc` (no single quotes in it).
  std::string WithDoc(const std::string& name, const std::string& doc) {
    const std::string id = Member(Call("POST", "/core/scenarios/" + name).body, "id");
    EXPECT_FALSE(id.empty()) << name;
    SetDoc(id, doc);
    return id;
  }
  void SetDoc(const std::string& id, const std::string& doc) {
    Sql(backend_.DbPath(), "UPDATE scenarios SET bpmn_process = '" + doc + "' WHERE id = " + id);
  }
  // The scenario's launch history once at least `rows` of its launches are in `state`.
  std::string WaitFor(const std::string& id, const std::string& state, size_t rows,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const std::string history = "/core/scenarios/history/" + id;
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string body;
    do {
      body = Call("GET", history).body;
      if (Occurrences(body, R"("state":")" + state) >= rows) return body;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "no " << rows << " launch rows " << state << " of " << id << ": " << body;
    return body;
  }

  Backend backend_{VORN_BINARY};
  std::string theirs_;
};

// Scenario documents: steps one after the other.
std::string Timer(const std::string& uuid, const std::string& duration) {
  return R"({"uuid":")" + uuid + R"(","type":"TIMER","properties":{"duration":")" + duration +
         R"("}})";
}
std::string Sub(const std::string& uuid, const std::string& child) {
  return R"({"uuid":")" + uuid + R"(","type":"SUB_SCENARIO","properties":{"scenarioId":)" + child +
         "}}";
}
std::string Chain(const std::string& first, const std::string& second) {
  return R"({"nodes":[)" + first + "," + second + R"(],"edges":[{"sourceRef":")" +
         Member(first, "uuid").substr(1, Member(first, "uuid").size() - 2) + R"(","targetRef":")" +
         Member(second, "uuid").substr(1, Member(second, "uuid").size() - 2) + R"("}]})";
}

TEST_F(BackendScenariosTest, ScenariosAreCreatedSavedRenamedCopiedAndDeleted) {
  auto added = Call("POST", "/core/scenarios/%20first%20?timeout=5s");
  ASSERT_EQ(added.status, 200) << added.body;
  const std::string id = Member(added.body, "id");
  EXPECT_EQ(Member(added.body, "name"), R"("first")");
  EXPECT_EQ(Member(added.body, "status"), R"("CREATED")");
  EXPECT_EQ(Member(added.body, "validated"), "false");
  EXPECT_EQ(Member(added.body, "authorLogin"), R"("vorn-user")");
  EXPECT_EQ(Member(added.body, "timeout"), R"("5s")");
  ExpectError(Call("POST", "/core/scenarios/first"), 409, "scenario with this name already exists");
  ExpectError(Call("POST", "/core/scenarios/%20"), 400, "scenarioName is required");
  ExpectError(Call("POST", "/core/scenarios/x?groupId=abc"), 400, "invalid groupId");
  ExpectError(Call("POST", "/core/scenarios/x?groupId=42"), 404, "scenario group not found");

  ExpectError(Call("GET", "/core/scenarios/abc"), 400, "invalid id");
  ExpectError(Call("GET", "/core/scenarios/" + theirs_), 404, "scenario not found");
  auto one = Call("GET", "/core/scenarios/" + id);
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, added.body);
  ExpectError(Call("GET", "/core/scenarios?groupId=x"), 400, "invalid groupId");
  auto all = Call("GET", "/core/scenarios?page=x&perPage=1");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(Member(all.body, "pageCount"), "1");
  EXPECT_EQ(all.body.find("theirs"), std::string::npos) << "only the user's own scenarios";

  // Saving.
  ExpectError(Call("PUT", "/core/scenarios"), 400, "invalid body");
  ExpectError(Call("PUT", "/core/scenarios", "{"), 400, "invalid body");
  ExpectError(Call("PUT", "/core/scenarios", "{}"), 400, "validation error");
  const std::string blank = R"({"id":)" + id + R"(,"name":"  "})";
  ExpectError(Call("PUT", "/core/scenarios?force=yes", blank), 400,
              "validation error: name required");
  auto forced = Call("PUT", "/core/scenarios?force=1", blank);
  EXPECT_EQ(forced.status, 200) << forced.body;
  EXPECT_EQ(Member(forced.body, "validated"), "false");
  auto saved = Call("PUT", "/core/scenarios",
                    R"({"id":)" + id +
                        R"(,"name":"saved","status":"DONE","unknown":1,)"
                        R"("schema":{"nodes":[{"uuid":"n1","type":"SCRIPT"}]}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(Member(saved.body, "validated"), "true");
  EXPECT_EQ(Member(saved.body, "status"), R"("DONE")");
  EXPECT_NE(saved.body.find(R"("schema":{"nodes":[{"type":"SCRIPT","uuid":"n1"}]})"),
            std::string::npos)
      << saved.body;

  // Renaming and copying.
  ExpectError(Call("PATCH", "/core/scenarios/" + id), 400, "scenarioName is required");
  ExpectError(Call("PATCH", "/core/scenarios/" + id + "?scenarioName=%20"), 400,
              "scenario name is required");
  ExpectError(Call("PATCH", "/core/scenarios/x?scenarioName=a"), 400, "invalid id");
  auto renamed = Call("PATCH", "/core/scenarios/" + id + "?scenarioName=named&timeout=1m");
  EXPECT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(Member(renamed.body, "name"), R"("named")");
  EXPECT_EQ(Member(renamed.body, "timeout"), R"("1m")");
  auto copy = Call("POST", "/core/scenarios/copy/" + id);
  EXPECT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(Member(copy.body, "name"), R"x("named (copy)")x");
  EXPECT_EQ(Member(copy.body, "validated"), "false");
  ExpectError(Call("POST", "/core/scenarios/copy/x"), 400, "invalid id");

  // Launch and stop; sharing is not offered.
  ExpectError(Call("POST", "/core/scenarios/launch/" + theirs_), 404, "scenario not found");
  auto launched = Call("POST", "/core/scenarios/launch/" + id);
  EXPECT_EQ(launched.status, 200) << launched.body;
  // The run's launch row, completed once the run has ended: its one script step has no
  // properties, so the run fails.
  std::string rows;
  for (int i = 0; i < 250; ++i) {
    rows = Call("GET", "/core/scenarios/history/" + id).body;
    if (rows.find(R"("state":"STARTED")") == std::string::npos && rows.find("\"id\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(rows.find(R"("initiator":"USER")"), std::string::npos) << rows;
  EXPECT_NE(rows.find(R"("state":"ERROR")"), std::string::npos) << rows;
  auto stopped = Call("POST", "/core/scenarios/stop/" + id);
  EXPECT_EQ(stopped.status, 200);
  EXPECT_EQ(stopped.body, "");
  ExpectError(Call("POST", "/core/scenarios/stop/abc"), 400, "invalid id");
  ExpectError(Call("POST", "/core/scenarios/share/" + id), 400, "shareResources is required");
  ExpectError(Call("POST", "/core/scenarios/share/" + id + "?shareResources=true"), 400,
              "invalid body");
  ExpectError(Call("POST", "/core/scenarios/share/" + id + "?shareResources=true", "{}"), 501,
              "not implemented");

  // Deletion.
  ExpectError(Call("DELETE", "/core/scenarios/" + theirs_), 404, "scenario not found");
  auto deleted = Call("DELETE", "/core/scenarios/" + id);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, "");
  ExpectError(Call("GET", "/core/scenarios/" + id), 404, "scenario not found");
}

TEST_F(BackendScenariosTest, GroupsMovesAndImport) {
  EXPECT_EQ(Call("GET", "/core/scenarios/groups").body, "[]");
  ExpectError(Call("POST", "/core/scenarios/groups/%20%20"), 400, "group name must not be blank");
  auto g = Call("POST", "/core/scenarios/groups/Team");
  ASSERT_EQ(g.status, 200) << g.body;
  const std::string gid = Member(g.body, "id");
  EXPECT_NE(Member(g.body, "created"), "");
  ExpectError(Call("POST", "/core/scenarios/groups/Team"), 409,
              "scenario group with this name already exists");
  ExpectError(Call("PUT", "/core/scenarios/groups/abc?groupName=x"), 400, "invalid id");
  ExpectError(Call("PUT", "/core/scenarios/groups/" + gid), 400, "groupName is required");
  ExpectError(Call("PUT", "/core/scenarios/groups/999?groupName=x"), 404,
              "scenario group not found");
  auto renamed = Call("PUT", "/core/scenarios/groups/" + gid + "?groupName=%20Crew%20");
  EXPECT_EQ(renamed.status, 200);
  EXPECT_EQ(Member(renamed.body, "name"), R"("Crew")");
  EXPECT_NE(Call("GET", "/core/scenarios/groups").body.find(R"("name":"Crew")"), std::string::npos);

  const std::string sid = Member(Call("POST", "/core/scenarios/member").body, "id");
  ExpectError(Call("PATCH", "/core/scenarios/x/" + gid), 400, "invalid scenarioId");
  ExpectError(Call("PATCH", "/core/scenarios/" + sid + "/x"), 400, "invalid groupId");
  ExpectError(Call("PATCH", "/core/scenarios/" + sid + "/999"), 404, "scenario group not found");
  auto moved = Call("PATCH", "/core/scenarios/" + sid + "/" + gid);
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(Member(moved.body, "groupId"), gid);
  auto listed = Call("GET", "/core/scenarios?groupId=" + gid);
  EXPECT_NE(listed.body.find(R"("name":"member")"), std::string::npos) << listed.body;

  ExpectError(Call("DELETE", "/core/scenarios/groups/" + gid), 400,
              "group contains scenarios; delete them or use force=true");
  ExpectError(Call("DELETE", "/core/scenarios/groups/" + gid + "?force=false"), 400,
              "group contains scenarios; delete them or use force=true");
  auto forced = Call("DELETE", "/core/scenarios/groups/" + gid + "?force=1");
  EXPECT_EQ(forced.status, 200);
  EXPECT_EQ(forced.body, "");
  ExpectError(Call("GET", "/core/scenarios/" + sid), 404, "scenario not found");

  // Import: a validated one is deployed (the stand-in engine accepts deploys).
  ExpectError(Call("POST", "/core/scenarios/imp/import"), 400, "invalid body");
  ExpectError(Call("POST", "/core/scenarios/imp/import", "{}"), 400, "validation error");
  auto imported =
      Call("POST", "/core/scenarios/%20imp%20/import",
           R"({"resources":{"requests":[],"templates":{}},"scenario":{"id":12,"validated":true,)"
           R"("schema":{"nodes":[{"uuid":"task-12-a"},{"uuid":"task-12-b"}],)"
           R"("edges":[{"id":"task-12-e","sourceRef":"task-12-a","targetRef":"task-12-b"}]}}})");
  ASSERT_EQ(imported.status, 200) << imported.body;
  const std::string iid = Member(imported.body, "id");
  EXPECT_EQ(Member(imported.body, "name"), R"("imp")");
  EXPECT_EQ(Member(imported.body, "status"), R"("CREATED")");
  EXPECT_NE(imported.body.find(R"({"id":"task-)" + iid + R"(-e","sourceRef":"task-)" + iid +
                               R"(-a","targetRef":"task-)" + iid + "-b\"}"),
            std::string::npos)
      << imported.body;
  EXPECT_NE(imported.body.find(R"({"uuid":"task-)" + iid + R"(-a"})"), std::string::npos);
  ExpectError(Call("POST", "/core/scenarios/imp/import", R"({"scenario":{}})"), 409,
              "scenario with this name already exists");
}

TEST_F(BackendScenariosTest, RunContextRoutesAndTheirBindingTexts) {
  const std::vector<std::string> auth = {"Authorization: Bearer x"};
  // Variables.
  EXPECT_EQ(Call("POST", "/context/7", R"({"order":{"id":5}})").status, 200);
  auto vars = Call("GET", "/context/7");
  EXPECT_EQ(vars.status, 200);
  EXPECT_EQ(vars.body, R"({"order.id":5})");
  EXPECT_EQ(Call("GET", "/context/999").body, "{}");
  ExpectMessagePrefix(Call("POST", "/context/7", R"({"order":1})"), "Unmarshal type error");
  EXPECT_EQ(Call("GET", "/context/7").body, R"({"order.id":5})");
  ExpectMessagePrefix(Call("GET", "/context/abc"), "Invalid format for parameter scenarioId: ");
  ExpectMessage(Call("GET", "/context/7", "", {"Authorization: a", "Authorization: b"}),
                "Expected one value for Authorization, got 2");

  // The found message.
  ExpectMessage(Call("POST", "/context/message", R"({"bindingRules":"r"})"),
                "Invalid format for parameter scenarioUuid: query parameter 'scenarioUuid' is "
                "required");
  ExpectMessagePrefix(Call("POST", "/context/message?scenarioUuid=x", "{}"),
                      "Invalid format for parameter scenarioUuid: ");
  EXPECT_EQ(Call("POST", "/context/message?scenarioUuid=7",
                 R"({"bindingRules":"r","message":{"brokerType":"NONE_OF_THEM","extra":1}})")
                .status,
            200);
  EXPECT_EQ(
      Call("GET", "/context/7").body,
      R"({"__lastContextMessage":{"bindingRules":"r","message":{"brokerType":"NONE_OF_THEM"}},)"
      R"("order.id":5})");

  // Messages and SQL answer fixed results once bound.
  ExpectMessage(Call("GET", "/context/messages/b/q?brokerType=KAFKA&page=1"),
                "Header parameter Authorization is required, but not found");
  ExpectMessage(Call("GET", "/context/messages/b/q?brokerType=KAFKA&page=1", "",
                     {"Authorization: a", "authorization: b"}),
                "Expected one value for Authorization, got 2");
  ExpectMessagePrefix(Call("GET", "/context/messages/b/q?brokerType=KAFKA", "", auth),
                      "Invalid format for parameter page: ");
  ExpectMessagePrefix(Call("GET", "/context/messages/b/q?page=1", "", auth),
                      "Invalid format for parameter brokerType: ");
  EXPECT_EQ(Call("GET", "/context/messages/b/q?brokerType=ANY&page=1", "", auth).body, "[]");
  ExpectMessagePrefix(
      Call("POST", "/context/messages/b/q?brokerType=KAFKA&iterations=x", "{}", auth),
      "Invalid format for parameter iterations: ");
  auto sent =
      Call("POST", "/context/messages/b/q?brokerType=KAFKA", R"({"brokerType":"KAFKA"})", auth);
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(sent.body, "");
  ExpectMessage(Call("POST", "/context/sql?sql=select&credentialsId=1"),
                "Header parameter token is required, but not found");
  ExpectMessagePrefix(Call("POST", "/context/sql?sql=select&credentialsId=x", "", {"token: t"}),
                      "Invalid format for parameter credentialsId: ");
  ExpectMessage(Call("POST", "/context/sql?credentialsId=1", "", {"token: t"}),
                "Invalid format for parameter sql: query parameter 'sql' is required");
  EXPECT_EQ(Call("POST", "/context/sql?sql=select&credentialsId=1", "", {"token: t"}).body, "{}");

  // REST drafts and tasks.
  auto put = Call("POST", "/context/rest/request/7/t1",
                  R"({"url":"http://u","authorization":{"type":"BASIC","username":"x"},)"
                  R"("body":{"type":"RAW","raw":"y"}})");
  EXPECT_EQ(put.body, R"({"status":200})");
  EXPECT_EQ(Call("GET", "/context/rest/request/7/t1").body,
            R"({"authorization":{"type":"BASIC"},"body":{"type":"RAW"},"url":"http://u"})");
  ExpectMessage(Call("GET", "/context/rest/request/8/t1"), "request draft not found");
  ExpectMessagePrefix(Call("GET", "/context/rest/request/x/t1"),
                      "Invalid format for parameter scenarioId: ");
  ExpectMessage(Call("GET", "/context/scenarios/7/task/x"), "task not found");
  ExpectMessagePrefix(Call("GET", "/context/scenarios/x/task/y"),
                      "Invalid format for parameter scenarioUuid: ");

  // Deploy, start and stop act on the current user's scenarios only.
  const std::string mine = Member(Call("POST", "/core/scenarios/mine").body, "id");
  ExpectMessage(Call("POST", "/context/scenarios/deploy", "{}"), "deploy: scenarioId required");
  ExpectMessage(Call("POST", "/context/scenarios/deploy", R"({"scenarioId":)" + theirs_ + "}"),
                "scenario not found");
  EXPECT_EQ(Call("POST", "/context/scenarios/deploy", R"({"scenarioId":)" + mine + "}").body, "{}");
  ExpectMessage(Call("POST", "/context/scenarios/" + theirs_), "scenario not found");
  auto started = Call("POST", "/context/scenarios/" + mine + "?scheduled=true");
  EXPECT_EQ(started.status, 200) << started.body;
  ExpectMessagePrefix(Call("POST", "/context/scenarios/" + mine + "?scheduled=maybe"),
                      "Invalid format for parameter scheduled: ");
  ExpectMessagePrefix(Call("POST", "/context/scenarios/abc"),
                      "Invalid format for parameter uuid: ");
  ExpectMessage(Call("POST", "/context/scenarios/stop/" + theirs_), "scenario not found");
  EXPECT_EQ(Call("POST", "/context/scenarios/stop/" + mine).status, 200);
  ExpectMessagePrefix(Call("POST", "/context/scenarios/stop/x"),
                      "Invalid format for parameter uuid: ");

  // Forgetting a run.
  EXPECT_EQ(Call("DELETE", "/context/scenarios/7").status, 200);
  EXPECT_EQ(Call("GET", "/context/7").body, "{}");
  ExpectMessagePrefix(Call("DELETE", "/context/scenarios/x"),
                      "Invalid format for parameter uuid: ");
}

TEST_F(BackendScenariosTest, ARunCutOffByAKilledBackendEndsInErrorAndIsNotRunAgain) {
  const std::string id = Member(Call("POST", "/core/scenarios/waits").body, "id");
  ASSERT_FALSE(id.empty());
  Sql(backend_.DbPath(),
      "UPDATE scenarios SET bpmn_process = '{\"nodes\":[{\"uuid\":\"t\",\"type\":\"TIMER\","
      "\"properties\":{\"duration\":\"PT1H\"}}]}' WHERE id = " + id);
  auto wait_for = [&](const std::string& state, size_t rows) { return WaitFor(id, state, rows); };

  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + id).status, 200);
  wait_for("STARTED", 1);
  // A second launch while the run waits is refused.
  EXPECT_EQ(Call("POST", "/core/scenarios/launch/" + id).status, 409);

  backend_.Kill();
  ASSERT_TRUE(backend_.Start()) << backend_.Err();
  // The cut-off run's row is completed as an error; nothing runs it again.
  const std::string after = wait_for("ERROR", 1);
  EXPECT_EQ(after.find(R"("state":"STARTED")"), std::string::npos) << after;

  // The scenario starts again, and a stop cancels the waiting run.
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + id).status, 200);
  wait_for("STARTED", 1);
  ASSERT_EQ(Call("POST", "/core/scenarios/stop/" + id).status, 200);
  wait_for("CANCELED", 1);
  EXPECT_EQ(Call("POST", "/core/scenarios/stop/" + id).status, 200);
}

// A scenario running as another's sub-scenario stops when it is stopped, and its parent fails
// saying so; a second launch of a running scenario is refused naming the launch that runs.
TEST_F(BackendScenariosTest, AStoppedChildStopsAndASecondLaunchNamesTheRunningOne) {
  const std::string child = WithDoc("child", R"({"nodes":[)" + Timer("t", "PT1H") + "]}");
  const std::string parent = WithDoc("parent", R"({"nodes":[)" + Sub("s", child) + "]}");
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + parent).status, 200);
  WaitFor(child, "STARTED", 1);
  const std::string launch = Member(WaitFor(parent, "STARTED", 1), "id");
  ExpectError(Call("POST", "/core/scenarios/launch/" + parent), 409,
              "scenario is already running (launch " + launch + ")");

  // A launch of the child's own waits behind the run that holds it; the stop ends both.
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + child).status, 200);
  ASSERT_EQ(Call("POST", "/core/scenarios/stop/" + child).status, 200);
  const std::string stopped = WaitFor(child, "CANCELED", 2);
  EXPECT_EQ(stopped.find(R"("state":"STARTED")"), std::string::npos) << stopped;
  const std::string failed = WaitFor(parent, "ERROR", 1);
  EXPECT_NE(failed.find("SUB_SCENARIO s: child scenario " + child + " was stopped"),
            std::string::npos)
      << failed;
}

// Two runs whose scenarios call each other as sub-scenarios end with the reason instead of
// waiting for each other for ever.
TEST_F(BackendScenariosTest, RunsWhoseScenariosCallEachOtherEndWithTheReason) {
  const std::string a = WithDoc("x-A", "{}"), b = WithDoc("x-B", "{}");
  SetDoc(a, Chain(Timer("ta", "PT1S"), Sub("to-b", b)));
  SetDoc(b, Chain(Timer("tb", "PT1S"), Sub("to-a", a)));
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + a).status, 200);
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + b).status, 200);
  // Both end, each with a reason; one of them found the other waiting for it.
  std::string both;
  for (int i = 0; i < 500; ++i) {
    const std::string of_a = Call("GET", "/core/scenarios/history/" + a).body;
    const std::string of_b = Call("GET", "/core/scenarios/history/" + b).body;
    both = of_a + of_b;
    if (of_a.find("ERROR") != std::string::npos && of_b.find("ERROR") != std::string::npos &&
        both.find(R"("state":"STARTED")") == std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(both.find(R"("state":"STARTED")"), std::string::npos) << both;
  EXPECT_NE(both.find("held by another run that waits for this one"), std::string::npos) << both;
}

// Every launch the backend answered is in the history after a kill, even one that had not begun
// (it waited for a run that held its scenario); a run the kill cut off ends at its last record and
// is told as any failed run is.
TEST_F(BackendScenariosTest, AcceptedLaunchesOutliveAKillAndEndAtTheirLastRecord) {
  const std::string held = WithDoc("held", R"({"nodes":[)" + Timer("t", "PT1H") + "]}");
  const std::string holder = WithDoc("holder", R"({"nodes":[)" + Sub("s", held) + "]}");
  const std::string slow = WithDoc("slow", Chain(Timer("first", "PT2S"), Timer("then", "PT1H")));
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + holder).status, 200);
  WaitFor(held, "STARTED", 1);
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + held).status, 200);
  ASSERT_EQ(Call("POST", "/core/scenarios/launch/" + slow).status, 200);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  backend_.Kill();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(backend_.Start()) << backend_.Err();

  const std::string rows = WaitFor(held, "ERROR", 2);
  EXPECT_EQ(rows.find(R"("state":"STARTED")"), std::string::npos) << rows;
  // The slow run's last record was the end of its first timer, two seconds in.
  const std::string cut = WaitFor(slow, "ERROR", 1);
  const int64_t ms = std::stoll("0" + Member(cut, "duration"));
  EXPECT_GE(ms, 1900) << cut;
  EXPECT_LT(ms, 3000) << cut;
  const std::string told = Call("GET", "/core/notifications").body;
  EXPECT_EQ(Occurrences(told, "SCENARIO_FAILED"), 4u) << told;  // holder, held twice, slow
  EXPECT_NE(told.find("slow"), std::string::npos) << told;
}

}  // namespace
}  // namespace vorn::testing
