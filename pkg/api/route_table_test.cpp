/*
 * Sends requests through the registered route table and checks which operation is reached, with
 * which bound values, or which answer refuses the request. A Recorder takes the place of the real
 * operations and turns each call into a line of text, and the RouteTableTest fixture returns that
 * line or the response body. Hand-written tables cover binding, the areas' own answers, scopes and
 * route precedence. The last test instead builds its requests from kOperations, so it follows the
 * table as operations are added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/http/http.hpp"
#include "internal/platform/http/middleware.hpp"
#include "pkg/api/binding.hpp"
#include "pkg/api/server.gen.hpp"
#include "pkg/api/unimplemented.hpp"

namespace vorn::api {
namespace {

// Records each call as "Operation name=value ...", and whether the scope list was stored.
class Recorder : public CallForwarder {
 public:
  // Values are written in the order they arrive, so the expected texts also pin the parameter
  // order. The 204 answer marks a request that got through binding, which the tests tell apart
  // from a 400.
  Status Forward(http::Context& ctx, std::string_view operation,
                 std::vector<BoundValue> values) override {
    std::string call(operation);
    for (const auto& v : values) call += " " + std::string(v.name) + "=" + v.text;
    calls.push_back(call);
    scopes = ctx.Get(kScopesKey).has_value();
    return ctx.NoContent(204);
  }
  std::vector<std::string> calls;
  bool scopes = false;
};

struct Answer {
  int status;
  std::string body;  // the call recorded, or the answer's body
  // Whether the request's context held a scope list once serving was done; it is filled in for
  // refused requests too.
  bool scopes;
};

// GoogleTest builds a new fixture for each test, so a route added in one test does not reach the
// next.
class RouteTableTest : public ::testing::Test {
 protected:
  // Registers in the constructor's body, when both members already exist. The routes call into
  // recorder_, so it has to live as long as requests are served.
  RouteTableTest() { RegisterHandlers(app_.Routes(), recorder_); }

  // Runs one request through the whole app and returns either the recorded call or the response
  // body. The path is handed over still percent-encoded, since decoding it is part of what the
  // tests check.
  Answer Serve(std::string method, std::string target) {
    http::Request r;
    r.method = std::move(method);
    r.target = target;
    // Without a "?", find gives npos and substr(0, npos) is the whole target, so the path is right
    // in both cases and raw_query stays empty.
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    http::Context ctx(std::move(r));
    // Needed because one test serves many requests: a call left from the previous one would be
    // taken for this one's and hide a refusal.
    recorder_.calls.clear();
    app_.Serve(ctx);
    // Read from the context and not from the recorder, because a request refused during binding
    // never reaches Forward.
    bool scopes = ctx.Get(kScopesKey).has_value();
    if (!recorder_.calls.empty()) {
      EXPECT_EQ(recorder_.calls.size(), 1u);
      return {ctx.Resp().status, recorder_.calls.front(), scopes};
    }
    return {ctx.Resp().status, ctx.Resp().body, scopes};
  }

  http::App app_;
  Recorder recorder_;
};

// The JSON body of a plain error with its closing newline: Not Found gives {"message":"Not Found"}
// and a line break.
std::string Message(std::string_view text) {
  std::string out = "{\"message\":";
  out += Quote(text);
  out += "}\n";
  return out;
}

TEST_F(RouteTableTest, BindsParametersByTheRules) {
  struct Case {
    std::string method, target;
    // For a 400 this is the bare message; the loop wraps it with Message before comparing.
    std::string want;  // the call, or the message of the 400 answer
  };
  const std::string kInt = "error binding string parameter: strconv.ParseInt: parsing ";
  // Two things to read off the rows. A path value is decoded once, so a%2520b arrives as a%20b and
  // not as "a b". Query values follow the record's order and not the request's:
  // "type=KSQLDB&page=2" is recorded as page, then type. The same order decides which error is
  // reported when several parameters are wrong, as with "page=x&type=y".
  for (const auto& tc : std::vector<Case>{
           // Path values in path order, decoded once by the router and not again.
           {"GET", "/core/postgresql/5/sales/orders/constraints/pk",
            "GetPSQLConstraint credentialsId=5 databaseName=sales tableName=orders "
            "constraintName=pk"},
           {"DELETE", "/core/etcd/keys/b1/app%2Fconfig",
            "DeleteKeyValue brokerName=b1 keyName=app/config"},
           {"DELETE", "/core/etcd/keys/b1/50%25off", "DeleteKeyValue brokerName=b1 keyName=50%off"},
           {"DELETE", "/core/etcd/keys/b1/a%2520b", "DeleteKeyValue brokerName=b1 keyName=a%20b"},
           {"DELETE", "/core/etcd/keys/b1/a%zz",
            "Invalid format for parameter keyName: error unescaping path parameter 'keyName': "
            "invalid URL escape \"%zz\""},
           {"GET", "/core/credentials/db/verify/abc",
            "Invalid format for parameter credentialsId: " + kInt + "\"abc\": invalid syntax"},
           {"PUT", "/core/etcd/leases/b1/42/keeaplive", "KeepAliveLease brokerName=b1 leaseId=42"},
           {"PUT", "/core/etcd/leases/b1/abc/keeaplive",
            "Invalid format for parameter leaseId: " + kInt + "\"abc\": invalid syntax"},
           {"DELETE", "/core/tarantool/b/q/tasks/-3",
            "DeleteQueueTask brokerName=b queueName=q taskId=-3"},
           {"PUT", "/core/notifications/read/3.5",
            "Invalid format for parameter id: " + kInt + "\"3.5\": invalid syntax"},
           {"GET", "/core/kafka/messages/k1/t1/0/4294967296?keySerde=s",
            "GetTopicMessage clusterName=k1 topicName=t1 partition=0 offset=4294967296 keySerde=s"},
           {"GET", "/core/kafka/messages/k1/t1/x/y",
            "Invalid format for parameter partition: " + kInt + "\"x\": invalid syntax"},
           {"POST", "/core/redis/deque/b1/d1/POP/x?expiration=PT30S",
            "AddRedisDequeValue brokerName=b1 key=d1 command=POP value=x expiration=PT30S"},
           // Path parameters first, then the query in the record's order.
           {"POST", "/core/brokers/management/copy/7",
            "Invalid format for parameter brokerName: query parameter 'brokerName' is required"},
           {"POST", "/core/brokers/management/copy/x",
            "Invalid format for parameter id: " + kInt + "\"x\": invalid syntax"},
           {"PUT", "/core/faq/3?categoryName=a", "RenameFaqCategory categoryId=3 categoryName=a"},
           {"POST", "/core/templates/b/q?templateName=t",
            "Invalid format for parameter brokerType: query parameter 'brokerType' is required"},
           {"POST",
            "/core/templates/copy/5?templateName=t&brokerName=b&queueName=q&brokerType=KAFKA",
            "CopyTemplate id=5 templateName=t brokerName=b queueName=q brokerType=KAFKA"},
           {"POST", "/core/templates/b/q",
            "Invalid format for parameter brokerType: query parameter 'brokerType' is required"},
           {"GET", "/core/brokers/management?page=x&type=y",
            "Invalid format for parameter page: " + kInt + "\"x\": invalid syntax"},
           {"GET", "/core/notifications?unreadOnly=F", "GetNotifications unreadOnly=false"},
           {"GET", "/core/notifications?unreadOnly=yes",
            "Invalid format for parameter unreadOnly: error binding string parameter: "
            "strconv.ParseBool: parsing \"yes\": invalid syntax"},
           // Optional, required, empty and repeated values.
           {"GET", "/core/brokers/management?type=KSQLDB&page=2",
            "GetManagementBrokers page=2 type=KSQLDB"},
           {"GET", "/core/favorites/isFavorite?resourceName=&type=QUEUE&type=TOPIC",
            "IsFavorite resourceName= type=QUEUE"},
           {"GET", "/core/brokers/management?page=1&page=2",
            "Invalid format for parameter page: multiple values for single value parameter "
            "'page'"},
           // The areas' style: the first of repeated values.
           {"GET", "/core/user/all?search=a&search=b", "GetAllUsers search=a"},
           {"POST", "/core/redis/map/b1/h1?value=v",
            "Invalid format for parameter field: query parameter 'field' is required"},
           {"POST", "/core/redis/keys/b1/k1/STRING?expiration=PT30S&value=abc",
            "AddRedisKey brokerName=b1 key=k1 type=STRING expiration=PT30S value=abc"},
           {"GET", "/core/redis/streams/b1?page=-1&perPage=0",
            "GetRedisStreams brokerName=b1 page=-1 perPage=0"},
           {"GET", "/core/nats/messages/b1/s1?fromSize=abc",
            "GetNatsMessages brokerName=b1 streamName=s1 fromSize=abc"},
           {"GET", "/core/rabbitmq/messages/b1/q1?fromSize=ten&maxCount=2&maxCount=x",
            "GetRabbitMessages brokerName=b1 queueName=q1 maxCount=2"},
           {"GET", "/core/rabbitmq/queues/b1?notEmpty=TRUE&onlyDurable=",
            "GetAllRabbitQueues brokerName=b1 notEmpty=TRUE onlyDurable="},
           {"GET", "/core/topics/c1?page=x&perPage=y&onlyFavorites=1&showInternal=F",
            "GetTopics clusterName=c1 showInternal=F onlyFavorites=1"},
           {"POST", "/core/rabbitmq/exchanges/b1/e1/NOPE?alternate-exchange=ae",
            "CreateRabbitExchange brokerName=b1 exchangeName=e1 exchangeType=NOPE "
            "alternate-exchange=ae"},
           // Lists, enumerations and points in time.
           {"GET", "/core/notifications?types=BROKERS&types=KEYS&unreadOnly=true",
            "GetNotifications unreadOnly=true types=[\"BROKERS\",\"KEYS\"]"},
           {"GET", "/core/groups?brokers=1&brokers=x",
            "Invalid format for parameter brokers: error setting array element: " + kInt +
                "\"x\": invalid syntax"},
           {"GET", "/core/actions?fromDate=2024-05-01&toDate=",
            "GetActions fromDate=2024-05-01T00:00:00Z toDate=0001-01-01T00:00:00Z"},
           {"GET", "/core/notifications?fromDate=yesterday&toDate=x",
            "Invalid format for parameter fromDate: error parsing 'yesterday' as RFC3339 or "
            "2006-01-02 time: parsing time \"yesterday\" as \"2006-01-02\": cannot parse "
            "\"yesterday\" as \"2006\""},
           {"GET", "/core/scenarios/history/12?state=ANYTHING&startDate=2024-01-02&startDate=junk",
            "GetScenarioHistory scenarioId=12 state=ANYTHING startDate=2024-01-02T00:00:00Z"},
           {"GET", "/core/scenarios/history/9223372036854775808",
            "Invalid format for parameter scenarioId: " + kInt +
                "\"9223372036854775808\": value out of range"},
           // Operations without parameters ignore the query.
           {"GET", "/core/notifications/unread?page=x", "GetUnreadNotifications"},
       }) {
    Answer a = Serve(tc.method, tc.target);
    // The status decides how `want` is read. A row that expects a refusal still fails if the
    // request gets through, because the recorded call does not equal the message.
    if (a.status == 204) {
      EXPECT_EQ(a.body, tc.want) << tc.method << " " << tc.target;
    } else {
      EXPECT_EQ(a.status, 400) << tc.target;
      EXPECT_EQ(a.body, Message(tc.want)) << tc.method << " " << tc.target;
    }
  }
}

// The areas' style for values with a text of their own: an optional value marked with its answer
// is unset when empty and refused when it does not read; a flag marked as text reaches the area as
// sent.
TEST_F(RouteTableTest, AreaStyleOptionalValuesAreUnsetRefusedOrTakenAsText) {
  struct Case {
    std::string method, target;
    int status;
    std::string want;  // the call, or the answer's body
  };
  // An empty folderId is left out of the call, as if it had not been sent, while one that is no
  // number or is too large gets the same short answer without the parser's reason. Of repeated
  // values only the first is read, so "folderId=7&folderId=x" passes. onlyFavorites=T stays "T",
  // where a flag bound as a boolean would be recorded as "true".
  for (const auto& tc : std::vector<Case>{
           {"GET", "/core/rest/v1/folders/3", 204, "GetFolderContentV1 collectionId=3"},
           {"GET", "/core/rest/v1/folders/3?folderId=", 204, "GetFolderContentV1 collectionId=3"},
           {"GET", "/core/rest/v1/folders/3?folderId=7&folderId=x", 204,
            "GetFolderContentV1 collectionId=3 folderId=7"},
           {"GET", "/core/rest/v1/folders/3?folderId=x", 400, "{\"error\":\"invalid folderId\"}\n"},
           {"GET", "/core/rest/v1/folders/3?folderId=9223372036854775808", 400,
            "{\"error\":\"invalid folderId\"}\n"},
           {"PATCH", "/core/rest/v1/request/1?collectionId=2&targetParentId=-4", 204,
            "MoveRequestByIdV1 id=1 collectionId=2 targetParentId=-4"},
           {"GET", "/core/rest/collections?onlyFavorites=T", 204, "GetCollections onlyFavorites=T"},
           {"GET", "/core/rest/folders/3", 204, "GetFolderContent collectionId=3"},
       }) {
    Answer a = Serve(tc.method, tc.target);
    EXPECT_EQ(a.status, tc.status) << tc.target;
    EXPECT_EQ(a.body, tc.want) << tc.method << " " << tc.target;
  }
}

// In the areas' style, a name marked with the text of its answer must be present and decode; one
// that does not is answered 400 {"error": text} before the operation is called.
TEST_F(RouteTableTest, AreaNamesThatDoNotDecodeAreRefusedWithTheAreasText) {
  struct Case {
    std::string method, target;
    std::string want;  // the call, or the body of the 400 answer
  };
  // Names may hold characters that would otherwise split the path: a%2Fb%25 is one segment and
  // arrives as "a/b%". A broken escape in either name of a pair gives the same text, which names
  // both. The bad message id "x" is answered in the same form, although it fails as a number and
  // not in decoding.
  for (const auto& tc : std::vector<Case>{
           {"GET", "/core/rabbitmq/queues/b1/a%2Fb%25/review",
            "GetRabbitQueueOverview brokerName=b1 queueName=a/b%"},
           {"GET", "/core/rabbitmq/queues/b1/a%zz/review",
            R"({"error":"brokerName and queueName are required"})"},
           {"GET", "/core/rabbitmq/queues/b%/q/review",
            R"({"error":"brokerName and queueName are required"})"},
           {"POST", "/core/rabbitmq/bindings/b1/q/%zz/unbindQueue",
            R"({"error":"exchangeName is required"})"},
           {"GET", "/core/rabbitmq/exchanges/b1/e/%2/bindings",
            R"({"error":"bindingType is required"})"},
           {"GET", "/core/rabbitmq/exchanges/b1/e/source/bindings",
            "GetRabbitExchangeBindings brokerName=b1 exchangeName=e bindingType=source"},
           // A broker's name in a message read is taken as the router hands it over.
           {"GET", "/core/rabbitmq/messages/b%zz/q/all",
            "GetAllRabbitMessages brokerName=b%zz queueName=q"},
           {"GET", "/core/rabbitmq/messages/b1/q/x", R"({"error":"valid id is required"})"},
       }) {
    Answer a = Serve(tc.method, tc.target);
    if (a.status == 204) {
      EXPECT_EQ(a.body, tc.want) << tc.method << " " << tc.target;
    } else {
      EXPECT_EQ(a.status, 400) << tc.target;
      // The rows leave out the newline that ends each JSON body, so it is added here.
      EXPECT_EQ(a.body, tc.want + "\n") << tc.method << " " << tc.target;
    }
  }
}

TEST_F(RouteTableTest, ScopesAfterPathValuesAndOnlyWhereRequired) {
  // A failing path value leaves no scope list; a failing query parameter fails after it.
  EXPECT_FALSE(Serve("GET", "/core/kafka/nodes/k1/x/metrics").scopes);
  // The page is no integer, so the request is refused, yet the scope list is there: it was stored
  // after the broker's name was read and before the query.
  Answer a = Serve("GET", "/core/etcd/keys/b1?page=two");
  EXPECT_EQ(a.status, 400);
  EXPECT_TRUE(a.scopes);
  EXPECT_TRUE(Serve("GET", "/core/kafka/connect/k1/connectors").scopes);
  // The call goes through and still leaves no scope list, so a missing list does not by itself
  // mean that binding failed.
  a = Serve("GET", "/core/kafka/connect/k1/connectors/c1/tasks?page=2");
  EXPECT_EQ(a.body, "GetActiveConnectorTasks brokerName=k1 connectorName=c1 page=2");
  EXPECT_FALSE(a.scopes);
  EXPECT_FALSE(Serve("GET", "/core/resources/images/x.png").scopes);
  EXPECT_TRUE(Serve("GET", "/core/user/settings/theme").scopes);
}

TEST_F(RouteTableTest, RoutesOfTheTable) {
  struct Case {
    std::string method, target, want;
  };
  // POST /core/faq/3 reaches CreateFaqCategory although "3" would do as a number: routes are
  // chosen by method and shape, not by the type of a parameter. A literal segment wins over a
  // parameter only while the rest of the path fits. For ".../queues/tasks" on tarantool the router
  // falls back and takes "tasks" as the queue's name.
  for (const auto& tc : std::vector<Case>{
           // One method and path shape: the later row of the table holds the route.
           {"POST", "/core/faq/3", "CreateFaqCategory categoryName=3"},
           {"POST", "/core/faq/x", "CreateFaqCategory categoryName=x"},
           {"GET", "/core/rabbitmq/channels/b1/c1",
            "GetAllRabbitChannelsByConnection brokerName=b1 connectionName=c1"},
           // Literal segments first, with backtracking to parameters.
           {"GET", "/core/scenarios/groups", "GetGroups"},
           {"POST", "/core/scenarios/schedule", "AddScenarioSchedule"},
           {"POST", "/core/scenarios/s1", "AddScenario scenarioName=s1"},
           {"GET", "/core/tarantool/b/queues/tasks",
            "GetTarantoolQueue brokerName=b queueName=tasks"},
           {"GET", "/core/topics/c/names", "GetTopicNamesByClusterName clusterName=c"},
           {"GET", "/core/nats/messages/b1/s1/all",
            "GetAllNatsMessages brokerName=b1 streamName=s1"},
           {"GET", "/core/ksqldb/queries/k1/q1", "GetQuery brokerName=k1 queryName=q1"},
           {"DELETE", "/core/ksqldb/queries/k1/q1", "DeleteQuery brokerName=k1 queryId=q1"},
           {"PATCH", "/core/ksqldb/queries/k1/q1/pause", "PauseQuery brokerName=k1 queryId=q1"},
           // A last parameter with nothing below it takes the rest; the "**" tail takes anything.
           {"POST", "/core/templates/share/with/a/b", "ShareTemplatesWithUser login=a/b"},
           {"GET", "/core/resources/images/", "GetImage"},
           {"GET", "/core/resources/images/a/b.png", "GetImage"},
       }) {
    Answer a = Serve(tc.method, tc.target);
    EXPECT_EQ(a.status, 204) << tc.target << ": " << a.body;
    EXPECT_EQ(a.body, tc.want) << tc.method << " " << tc.target;
  }
  // GET /core/scenarios/schedule has only POST and PUT routes: it reaches GetScenario, whose id
  // answers in the scenario area's style.
  Answer a = Serve("GET", "/core/scenarios/schedule");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, "{\"error\":\"invalid id\"}\n");
  // A path that fits no route is Not Found, while a path that exists only under other methods is
  // Method Not Allowed.
  EXPECT_EQ(Serve("PUT", "/core/etcd/leases/b1/42/keepalive").body, Message("Not Found"));
  EXPECT_EQ(Serve("PATCH", "/core/actions").body, Message("Method Not Allowed"));
}

TEST_F(RouteTableTest, LaterRoutesReplaceTableRoutesOfTheirShape) {
  // The parameter is called "name" here whatever the table calls it. What makes this route replace
  // the table's is the same method and the same shape, and the handler then reads the value under
  // its own name.
  app_.GET("/core/faq/:name",
           [](http::Context& c) { return c.String(200, "faq " + c.Param("name")); });
  Answer a = Serve("GET", "/core/faq/7");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "faq 7");
  // The other methods of the shape keep the table's routes and parameter names.
  EXPECT_EQ(Serve("DELETE", "/core/faq/7").body, "DleteFaqCategory categoryId=7");
  // The table registered twice leaves the same routes.
  size_t size = app_.Routes().Size();
  // Two operations share method and shape with a later row and so hold no route of their own. The
  // GET added above replaced a route and did not add one, so it leaves the count alone.
  EXPECT_EQ(size, kOperationCount - 2);
  RegisterHandlers(app_.Routes(), recorder_);
  EXPECT_EQ(app_.Routes().Size(), size);
}

// The base is put in front of each route without tidying slashes: "/api/" and "/core/actions" give
// "/api//core/actions". A caller who wants "/api/core/actions" has to pass the base without its
// last slash.
TEST(RouteTableBaseUrlTest, JoinedAsItIs) {
  http::Router router;
  Recorder recorder;
  RegisterHandlersWithBaseURL(router, recorder, "/api/");
  EXPECT_TRUE(router.Find("GET", "/api//core/actions").handler);
  EXPECT_FALSE(router.Find("GET", "/api/core/actions").handler);
  EXPECT_FALSE(router.Find("GET", "/core/actions").handler);
}

TEST(UnimplementedServerTest, AnswersUnimplementedAfterBinding) {
  http::App app;
  std::vector<std::string> log;
  // The recovery step writes to `log`, so an empty log later shows that the answer came back as an
  // ordinary error and not through a caught exception.
  app.Use(http::Recovery([&](std::string_view line) { log.emplace_back(line); },
                         app.GetErrorHandler()));
  UnimplementedServer unimplemented;
  RegisterHandlers(app.Routes(), unimplemented);
  auto serve = [&](std::string target) {
    http::Request r;
    r.method = "GET";
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    // Moved last, because the path and the query are cut from `target` in the lines before.
    r.target = std::move(target);
    http::Context ctx(std::move(r));
    app.Serve(ctx);
    // Returns a copy: the lambda's deduced return type drops the reference, and the context ends
    // with this call.
    return ctx.Resp();
  };
  // The required search is present, so binding succeeds and the operation itself answers.
  auto resp = serve("/core/lookup/queues/all?search=abc");
  EXPECT_EQ(resp.status, 400);
  EXPECT_EQ(resp.body, Message("unimplemented"));
  EXPECT_TRUE(log.empty()) << "a plain error, not a failure for the recovery step";
  // Without search the binding error is the answer, which shows that parameters are still checked
  // in front of an operation that is not built.
  resp = serve("/core/lookup/queues/all");
  EXPECT_EQ(resp.body,
            Message("Invalid format for parameter search: query parameter 'search' is required"));
  EXPECT_TRUE(log.empty());
}

// A sample text of a parameter's declared type.
std::string Sample(const ParamInfo& p) {
  if (p.type == "integer") return "7";
  if (p.type == "boolean") return "true";
  if (p.format == "date-time") return "2024-01-02T03:04:05Z";
  if (!p.enumeration.empty()) return "E1";
  // The name is part of the value, so two string parameters that were swapped would show up in the
  // recorded call.
  return "s-" + std::string(p.name);
}

struct Target {
  std::string path;
  // Path values first, then query values, the order in which the recorder lists them.
  std::vector<std::string> values;  // the recorded values, "name=value"
};

// The operation's route with a sample for each parameter (or `bad` in place of path value
// `bad_at`), and its required query parameters but `omit`.
Target MakeTarget(const OperationInfo& op, int bad_at = -1, std::string_view omit = {}) {
  Target t;
  int index = 0;
  std::string route(op.route);
  size_t pos = 0;
  // Walks the route one segment at a time, each with its leading slash: "/a/:id" gives "/a" and
  // then "/:id". Searching from pos + 1 steps over the slash that starts the segment.
  while (pos < route.size()) {
    size_t end = route.find('/', pos + 1);
    if (end == std::string::npos) end = route.size();
    std::string seg = route.substr(pos, end - pos);
    if (seg.rfind("/:", 0) == 0) {
      // `index` counts parameter segments only, so op.params must list the path parameters first
      // and in path order.
      const ParamInfo& p = op.params[index];
      // "x" is no integer, so it is refused where a number is due. The default bad_at of -1 equals
      // no index and leaves each sample in place.
      std::string v = index == bad_at ? "x" : Sample(p);
      t.path += "/" + v;
      t.values.push_back(std::string(p.name) + "=" + v);
      ++index;
    } else if (seg == "/*") {
      // The tail spans several segments and adds nothing to `values`, since the recorded call does
      // not show it.
      t.path += "/img/a.png";
    } else {
      t.path += seg;
    }
    pos = end;
  }
  std::string query;
  for (const auto& p : op.params) {
    // Optional parameters are left out, so they are not expected in the call either. With the
    // default empty `omit`, no named parameter is skipped.
    if (p.in != ParamIn::kQuery || !p.required || p.name == omit) continue;
    query += (query.empty() ? "?" : "&") + std::string(p.name) + "=" + Sample(p);
    t.values.push_back(std::string(p.name) + "=" + Sample(p));
  }
  t.path += query;
  return t;
}

TEST_F(RouteTableTest, EveryRouteReachesItsOperation) {
  for (const auto& op : kOperations) {
    // A shadowed operation's route belongs to a later row, so the request is expected to reach the
    // operation named in shadowed_by.
    std::string_view holder = op.served == Served::kShadowed ? op.shadowed_by : op.name;
    Target t = MakeTarget(op);
    Answer a = Serve(std::string(op.method), t.path);
    std::string want(holder);
    if (op.served != Served::kShadowed) {
      for (const auto& v : t.values) want += " " + v;
    }
    EXPECT_EQ(a.status, 204) << op.name << " " << t.path << ": " << a.body;
    if (op.served == Served::kShadowed) {
      // Only the holder's name is compared, because the holder may name its parameters
      // differently. The blank after it keeps a longer name with the same beginning from passing.
      EXPECT_EQ(a.body.substr(0, holder.size() + 1), want + " ") << op.name;
      // The refusals below would come from the holder's parameters, not from this operation's.
      continue;
    }
    EXPECT_EQ(a.body, want) << op.method << " " << t.path;
    EXPECT_EQ(a.scopes, op.scopes) << op.name;

    // Each integer path value and each required query parameter fails by itself.
    int index = 0;
    for (const auto& p : op.params) {
      if (p.in == ParamIn::kPath && p.type == "integer") {
        // `index` has to match MakeTarget's count, so that exactly this path value becomes "x"
        // while the others stay valid.
        Target bad = MakeTarget(op, index);
        Answer refused = Serve(std::string(op.method), bad.path);
        EXPECT_EQ(refused.status, 400) << op.name;
        // An empty `invalid` means the common message with the parser's reason; otherwise the
        // area's own text is the whole answer, under "error" and not "message".
        if (p.invalid.empty()) {
          EXPECT_EQ(refused.body,
                    Message("Invalid format for parameter " + std::string(p.name) +
                            ": error binding string parameter: strconv.ParseInt: parsing "
                            "\"x\": invalid syntax"))
              << op.name;
        } else {
          EXPECT_EQ(refused.body, R"({"error":")" + std::string(p.invalid) + "\"}\n") << op.name;
        }
      }
      if (p.in == ParamIn::kQuery && p.required) {
        // Drops just this parameter and keeps the other required ones, so the answer has to be
        // about this one.
        Target missing = MakeTarget(op, -1, p.name);
        EXPECT_EQ(Serve(std::string(op.method), missing.path).body,
                  p.invalid.empty()
                      ? Message("Invalid format for parameter " + std::string(p.name) +
                                ": query parameter '" + std::string(p.name) + "' is required")
                      : R"({"error":")" + std::string(p.invalid) + "\"}\n")
            << op.name;
      }
      // Advances for string path values as well, although only integers are tried above; otherwise
      // a later integer would be matched with the wrong segment.
      if (p.in == ParamIn::kPath) ++index;
    }
  }
}

}  // namespace
}  // namespace vorn::api
