#include <gtest/gtest.h>

#include "internal/platform/base/panic.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/http/middleware.hpp"
#include "tests/support/heap_peak.hpp"

namespace vorn::http {
namespace {

Context MakeCtx(std::string method, std::string target, Headers h = {}) {
  Request r;
  r.method = std::move(method);
  r.target = target;
  auto q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.raw_query = target.substr(q + 1);
  r.headers = std::move(h);
  r.host = r.headers.Has("Host") ? r.headers.Get("Host") : "127.0.0.1:21820";
  r.remote_addr = "127.0.0.1:5555";
  return Context(std::move(r));
}

HandlerFunc Reply(std::string text) {
  return [text](Context& c) { return c.String(200, text); };
}

TEST(RouterTest, LiteralBeatsParamBeatsAnyAndParamsDecode) {
  App app;
  app.GET("/core/topics/:name", [](Context& c) { return c.String(200, "param " + c.Param("name")); });
  app.GET("/core/topics/all", Reply("literal"));
  app.GET("/core/files/*", [](Context& c) { return c.String(200, "any " + c.Param("*")); });
  app.GET("/core/files/:id/meta", [](Context& c) { return c.String(200, "meta " + c.Param("id")); });

  struct Case { std::string target, body; };
  for (const auto& tc : std::vector<Case>{
           {"/core/topics/all", "literal"},
           {"/core/topics/a%20b", "param a b"},
           {"/core/files/x/meta", "meta x"},
           {"/core/files/x/y/z", "any x/y/z"},
           {"/core/files/", "any "},
       }) {
    auto c = MakeCtx("GET", tc.target);
    app.Serve(c);
    EXPECT_EQ(c.Resp().status, 200) << tc.target;
    EXPECT_EQ(c.Resp().body, tc.body) << tc.target;
  }
}

TEST(RouterTest, LastParameterTakesTheRestAndBacktracking) {
  App app;
  app.GET("/core/etcd/:broker/keys/:key", [](Context& c) { return c.String(200, "key " + c.Param("key")); });
  app.GET("/core/scenarios/groups", Reply("groups"));
  app.GET("/core/scenarios/:id", [](Context& c) { return c.String(200, "scenario " + c.Param("id")); });
  app.POST("/core/scenarios/schedule", Reply("post schedule"));
  app.GET("/core/scenarios/:id/versions", [](Context& c) { return c.String(200, "versions " + c.Param("id")); });
  struct Case { std::string target, body; };
  for (const auto& tc : std::vector<Case>{
           {"/core/etcd/b1/keys/a/b/c", "key a/b/c"},
           {"/core/scenarios/groups", "groups"},
           {"/core/scenarios/schedule", "scenario schedule"},
           {"/core/scenarios/7/versions", "versions 7"},
       }) {
    auto c = MakeCtx("GET", tc.target);
    app.Serve(c);
    EXPECT_EQ(c.Resp().body, tc.body) << tc.target;
  }
  // A parameter with routes below it matches one segment only.
  auto c = MakeCtx("GET", "/core/scenarios/7/x");
  app.Serve(c);
  EXPECT_EQ(c.Resp().body, "{\"message\":\"Not Found\"}\n");
}

TEST(RouterTest, LaterRouteReplacesEarlierWithSameMethodAndPath) {
  App app;
  app.GET("/core/x/:id", Reply("generated"));
  app.POST("/core/x/:id", Reply("post"));
  app.GET("/core/x/:other", Reply("hand-written"));
  EXPECT_EQ(app.Routes().Size(), 2u);
  auto c = MakeCtx("GET", "/core/x/1");
  app.Serve(c);
  EXPECT_EQ(c.Resp().body, "hand-written");
  auto g = app.MakeGroup("/core");
  g.GET("/x/:id", Reply("group"));
  auto c2 = MakeCtx("GET", "/core/x/1");
  app.Serve(c2);
  EXPECT_EQ(c2.Resp().body, "group");
}

TEST(ErrorHandlerTest, EveryErrorIs400WithMessage) {
  App app;
  app.GET("/health", Reply("OK"));
  app.GET("/fail", [](Context&) -> Status { return Fail("failed to create topic: boom <x>"); });
  app.GET("/http-error", [](Context&) -> Status { return Fail(HttpError(404, "Invalid format for parameter id")); });
  app.GET("/late", [](Context& c) -> Status {
    (void)c.String(201, "partial");
    return Fail("after commit");
  });
  struct Case { std::string method, target; int status; std::string body; };
  for (const auto& tc : std::vector<Case>{
           {"GET", "/nope", 400, "{\"message\":\"Not Found\"}\n"},
           {"POST", "/health", 400, "{\"message\":\"Method Not Allowed\"}\n"},
           {"GET", "/fail", 400, "{\"message\":\"failed to create topic: boom \\u003cx\\u003e\"}\n"},
           {"GET", "/http-error", 400, "{\"message\":\"Invalid format for parameter id\"}\n"},
           {"GET", "/late", 201, "partial"},
       }) {
    auto c = MakeCtx(tc.method, tc.target);
    app.Serve(c);
    EXPECT_EQ(c.Resp().status, tc.status) << tc.target;
    EXPECT_EQ(c.Resp().body, tc.body) << tc.target;
  }
  auto c = MakeCtx("GET", "/nope");
  app.Serve(c);
  EXPECT_EQ(c.Resp().headers.Get("content-type"), "application/json");
}

TEST(ErrorHandlerTest, PrettyQueryIndentsJson) {
  App app;
  app.GET("/j", [](Context& c) { return c.JSON(200, R"({"a":[1,{"b":"x,y"}],"e":{}})"); });
  auto c = MakeCtx("GET", "/j?pretty");
  app.Serve(c);
  EXPECT_EQ(c.Resp().body, "{\n  \"a\": [\n    1,\n    {\n      \"b\": \"x,y\"\n    }\n  ],\n  \"e\": {}\n}\n");
}

// Indenting stops where it would take more than the bound: five objects nested 9,990 deep in a
// 100 KB text would indent to nearly a gigabyte.
TEST(ErrorHandlerTest, IndentedAnswersAreBounded) {
  std::string deep = "[";
  for (int i = 0; i < 5; ++i) {
    deep += std::string(i > 0 ? "," : "") + std::string(9990, '[') + "1" + std::string(9990, ']');
  }
  deep += "]";
  std::string wide = "[" + std::string(1 << 20, '1') + "]";
  std::string shallow = "[";
  for (int i = 0; i < 200000; ++i) shallow += std::string(i > 0 ? "," : "") + R"({"a":[1,2]})";
  shallow += "]";
  struct Case {
    const char* name;
    const std::string& text;
    bool indented;
  } cases[] = {{"five objects nested 9,990 deep", deep, false},
               {"one long value", wide, true},
               {"a long list of small records", shallow, true}};
  for (const Case& c : cases) {
    std::string out;
    const size_t grew = vorn::testing::PeakHeapGrowth([&] { out = IndentJSON(c.text); });
    EXPECT_EQ(out == c.text, !c.indented) << c.name;
    EXPECT_LE(out.size(), IndentLimit(c.text.size())) << c.name;
    EXPECT_LE(grew, 2 * IndentLimit(c.text.size())) << c.name;
  }
}

// A text moved into the answer answers as the same text copied, indented or not; an answer
// already written stays.
TEST(ErrorHandlerTest, MovedJsonAnswersAsCopiedJson) {
  constexpr std::string_view kText = R"({"a":[1,{"b":"x,y"}],"e":{}})";
  App app;
  app.GET("/copied", [&](Context& c) { return c.JSON(201, kText); });
  app.GET("/moved", [&](Context& c) { return c.TakeJSON(201, std::string(kText)); });
  app.GET("/twice", [&](Context& c) -> Status {
    VORN_TRY(c.JSON(200, "[]"));
    return c.TakeJSON(201, std::string(kText));
  });
  for (const char* query : {"", "?pretty"}) {
    auto copied = MakeCtx("GET", std::string("/copied") + query);
    auto moved = MakeCtx("GET", std::string("/moved") + query);
    app.Serve(copied);
    app.Serve(moved);
    EXPECT_EQ(moved.Resp().status, 201) << query;
    EXPECT_EQ(moved.Resp().body, copied.Resp().body) << query;
    EXPECT_EQ(moved.Resp().headers.Get("content-type"), "application/json") << query;
  }
  auto twice = MakeCtx("GET", "/twice");
  app.Serve(twice);
  EXPECT_EQ(twice.Resp().status, 200);
  EXPECT_EQ(twice.Resp().body, "[]\n");
}

TEST(RecoveryTest, PanicBecomes400AndIsLoggedWithStack) {
  App app;
  std::string logged;
  app.Use(Recovery([&](std::string_view l) { logged += l; }, app.GetErrorHandler()));
  app.GET("/op", [](Context&) -> Status { throw Panic("unimplemented"); });
  auto c = MakeCtx("GET", "/op");
  app.Serve(c);
  EXPECT_EQ(c.Resp().status, 400);
  EXPECT_EQ(c.Resp().body, "{\"message\":\"unimplemented\"}\n");
  EXPECT_EQ(logged.rfind("[PANIC RECOVER] unimplemented ", 0), 0u) << logged;
  EXPECT_GT(logged.size(), 40u);
}

TEST(CorsTest, PreflightAndOrigins) {
  App app;
  bool reached = false;
  app.Use(Cors({"vorn://localhost", "http://127.0.0.1:21820"}));
  app.Add("OPTIONS", "/core/x", [&](Context& c) { reached = true; return c.String(200, "x"); });
  app.GET("/core/x", Reply("x"));

  Headers allowed;
  allowed.Set("Origin", "vorn://localhost");
  allowed.Set("Access-Control-Request-Headers", "content-type,x-a");
  auto pre = MakeCtx("OPTIONS", "/core/x", allowed);
  app.Serve(pre);
  EXPECT_FALSE(reached);
  EXPECT_EQ(pre.Resp().status, 204);
  EXPECT_EQ(pre.Resp().headers.Get("Access-Control-Allow-Origin"), "vorn://localhost");
  EXPECT_EQ(pre.Resp().headers.Get("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(pre.Resp().headers.Get("Access-Control-Allow-Methods"), "GET,HEAD,PUT,PATCH,POST,DELETE");
  EXPECT_EQ(pre.Resp().headers.Get("Access-Control-Allow-Headers"), "content-type,x-a");
  EXPECT_EQ(pre.Resp().headers.Values("Vary").size(), 3u);

  auto bare = MakeCtx("OPTIONS", "/nowhere");
  app.Serve(bare);
  EXPECT_EQ(bare.Resp().status, 204);

  Headers evil;
  evil.Set("Origin", "http://evil.example");
  auto other = MakeCtx("GET", "/core/x", evil);
  app.Serve(other);
  EXPECT_EQ(other.Resp().status, 400);
  EXPECT_FALSE(other.Resp().headers.Has("Access-Control-Allow-Origin"));
  EXPECT_FALSE(other.Resp().headers.Has("Access-Control-Allow-Credentials"));
  auto evil_pre = MakeCtx("OPTIONS", "/core/x", evil);
  app.Serve(evil_pre);
  EXPECT_EQ(evil_pre.Resp().status, 204);
  EXPECT_FALSE(evil_pre.Resp().headers.Has("Access-Control-Allow-Methods"));
}

// A page of another site must not reach a handler, whatever the method: a GET may act too (a
// verify connects out and stores what it found).
TEST(CorsTest, ForeignRequestsNeverReachAHandler) {
  App app;
  int reached = 0;
  app.Use(Cors({"vorn://localhost", "http://127.0.0.1:21820"}));
  const std::vector<std::string> methods = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"};
  for (const auto& m : methods) {
    app.Add(m, "/core/act", [&](Context& c) {
      ++reached;
      return c.String(200, "acted");
    });
  }
  struct Case {
    const char* origin;      // nullptr: no Origin
    const char* fetch_site;  // nullptr: no Sec-Fetch-Site
    bool refused;
  };
  for (const Case& tc : std::initializer_list<Case>{
           {"http://evil.example", nullptr, true},
           {"http://evil.example", "cross-site", true},
           {"http://127.0.0.1:21821", nullptr, true},
           {"null", nullptr, true},
           {nullptr, "cross-site", true},
           {nullptr, "Same-Site", true},
           {"vorn://localhost", nullptr, false},
           {"http://127.0.0.1:21820", "cross-site", false},
           {nullptr, "same-origin", false},
           {nullptr, "none", false},
           {nullptr, nullptr, false},
       }) {
    for (const auto& m : methods) {
      Headers h;
      if (tc.origin != nullptr) h.Set("Origin", tc.origin);
      if (tc.fetch_site != nullptr) h.Set("Sec-Fetch-Site", tc.fetch_site);
      reached = 0;
      auto c = MakeCtx(m, "/core/act", h);
      app.Serve(c);
      SCOPED_TRACE(m + " Origin=" + (tc.origin ? tc.origin : "-") +
                   " Sec-Fetch-Site=" + (tc.fetch_site ? tc.fetch_site : "-"));
      EXPECT_EQ(reached, tc.refused ? 0 : 1);
      EXPECT_EQ(c.Resp().status, tc.refused ? 400 : 200);
      if (tc.refused) {
        EXPECT_EQ(c.Resp().body, "{\"message\":\"Origin not allowed\"}\n");
      }
    }
  }
}

TEST(HostCheckTest, OnlyLoopbackNames) {
  for (auto h : {"localhost", "localhost:21820", "127.0.0.1:21820", "127.1.2.3", "[::1]:21820", "LOCALHOST",
                 "app.localhost:80"}) {
    EXPECT_TRUE(IsLoopbackHost(h)) << h;
  }
  for (auto h : {"", "evil.example", "127.0.0.1.evil.example", "10.0.0.1:21820", "[::2]:1", "128.0.0.1",
                 "localhost.evil.example", "127.0.0.256"}) {
    EXPECT_FALSE(IsLoopbackHost(h)) << h;
  }
  App app;
  app.Use(HostCheck());
  app.GET("/health", Reply("OK"));
  Headers h;
  h.Set("Host", "rebound.example:21820");
  auto c = MakeCtx("GET", "/health", h);
  app.Serve(c);
  EXPECT_EQ(c.Resp().status, 400);
  EXPECT_EQ(c.Resp().body, "{\"message\":\"Invalid Host header\"}\n");
}

// With a session secret nothing is served to a request that does not present it as the session
// cookie: not a route, not an unknown path, not a plain OPTIONS; only a CORS preflight passes on.
TEST(SessionCheckTest, OnlyTheSessionCookieOpensAnyRoute) {
  const std::string secret(40, 'k');
  App app;
  int reached = 0;
  app.Use(SessionCheck(secret));
  app.Use(Cors({"vorn://localhost"}));
  app.GET("/health", [&](Context& c) {
    ++reached;
    return c.String(200, "OK");
  });
  app.GET("/streams", [&](Context& c) {
    ++reached;
    return c.String(200, "upgraded");
  });
  struct Case {
    const char* method;
    const char* path;
    std::vector<std::string> cookies;  // one Cookie header each
    std::vector<std::pair<std::string, std::string>> more;
    int status;
  };
  const std::string good = "vorn_session=" + secret;
  for (const Case& tc : std::initializer_list<Case>{
           {"GET", "/health", {}, {}, 401},
           {"GET", "/streams", {}, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}, 401},
           {"GET", "/nowhere", {}, {}, 401},
           {"OPTIONS", "/health", {}, {}, 401},
           {"GET", "/health", {"vorn_session=" + std::string(40, 'j')}, {}, 401},
           {"GET", "/health", {"vorn_session=" + secret.substr(0, 39)}, {}, 401},
           {"GET", "/health", {"vorn_session=" + secret + "k"}, {}, 401},
           {"GET", "/health", {"other=" + secret}, {}, 401},
           {"GET", "/health", {"xvorn_session=" + secret}, {}, 401},
           {"GET", "/health", {}, {{"Authorization", "Bearer " + secret}}, 401},
           {"GET", "/health", {good}, {}, 200},
           {"GET", "/streams", {good}, {{"Upgrade", "websocket"}}, 200},
           {"GET", "/health", {"a=1; " + good + "; b=2"}, {}, 200},
           {"GET", "/health", {" vorn_session = \"" + secret + "\" "}, {}, 200},
           {"GET", "/health", {"a=1", good}, {}, 200},
           {"GET", "/health", {"vorn_session=wrong; " + good}, {}, 200},
           {"GET", "/nowhere", {good}, {}, 400},  // the error handler's answer to "Not Found"
           {"OPTIONS",
            "/health",
            {},
            {{"Origin", "vorn://localhost"}, {"Access-Control-Request-Method", "GET"}},
            204},
       }) {
    Headers h;
    for (const auto& c : tc.cookies) h.Add("Cookie", c);
    for (const auto& [k, v] : tc.more) h.Set(k, v);
    reached = 0;
    auto c = MakeCtx(tc.method, tc.path, h);
    app.Serve(c);
    SCOPED_TRACE(std::string(tc.method) + " " + tc.path + " " +
                 (tc.cookies.empty() ? "-" : tc.cookies[0]));
    EXPECT_EQ(c.Resp().status, tc.status);
    EXPECT_EQ(reached, tc.status == 200 ? 1 : 0);
    if (tc.status == 401) {
      EXPECT_EQ(c.Resp().body, "{\"message\":\"Unauthorized\"}\n");
    }
  }
  // Without a secret every request passes on.
  App open;
  open.Use(SessionCheck(""));
  open.GET("/health", Reply("OK"));
  auto c = MakeCtx("GET", "/health");
  open.Serve(c);
  EXPECT_EQ(c.Resp().status, 200);
}

TEST(RequestLogTest, OneLinePerRequestWithMembersSkippingHealth) {
  App app;
  std::vector<std::string> lines;
  app.Use(RequestLogger([&](std::string_view l) { lines.emplace_back(l); }, app.GetErrorHandler()));
  app.GET("/health", Reply("OK"));
  app.GET("/fail", [](Context&) -> Status { return Fail("broken"); });
  auto h = MakeCtx("GET", "/health");
  app.Serve(h);
  EXPECT_TRUE(lines.empty());

  Headers hd;
  hd.Set("X-Request-Id", "req-1");
  hd.Set("X-Forwarded-For", "10.1.1.1, 10.2.2.2");
  hd.Set("User-Agent", "test/1");
  hd.Set("Content-Length", "0");
  auto c = MakeCtx("GET", "/fail?x=1", hd);
  app.Serve(c);
  ASSERT_EQ(lines.size(), 1u);
  const std::string& l = lines[0];
  EXPECT_EQ(l.back(), '\n');
  EXPECT_EQ(l.rfind("{\"time\":\"", 0), 0u);
  std::vector<std::string> order = {"\"time\":", "\"id\":\"req-1\"", "\"remote_ip\":\"10.1.1.1\"", "\"host\":",
                                    "\"method\":\"GET\"", "\"uri\":\"/fail?x=1\"", "\"user_agent\":\"test/1\"",
                                    "\"status\":400", "\"error\":\"broken\"", "\"latency\":", "\"latency_human\":",
                                    "\"bytes_in\":0", "\"bytes_out\":"};
  size_t pos = 0;
  for (const auto& m : order) {
    auto p = l.find(m, pos);
    ASSERT_NE(p, std::string::npos) << m << " in " << l;
    pos = p;
  }
  EXPECT_EQ(c.Resp().status, 400);
}

TEST(UserIdTest, SetsIdOrOne) {
  for (bool found : {true, false}) {
    App app;
    app.Use(UserId([found]() -> Result<int64_t> {
      if (found) return 7;
      return Fail("user not found");
    }));
    app.GET("/who", [](Context& c) { return c.String(200, c.Get("userId").value_or("-")); });
    auto c = MakeCtx("GET", "/who");
    app.Serve(c);
    EXPECT_EQ(c.Resp().body, found ? "7" : "1");
  }
}

TEST(QueryTest, ParsesInOrderAndDecodes) {
  auto q = QueryValues::Parse("a=1&b=x+y&a=%3D2&bad=%zz&flag&;x=1");
  EXPECT_EQ(q.Values("a"), (std::vector<std::string>{"1", "=2"}));
  EXPECT_EQ(q.Get("b"), "x y");
  EXPECT_FALSE(q.Has("bad"));
  EXPECT_EQ(q.Get("flag"), "");
  EXPECT_FALSE(q.Has(";x"));
}

}  // namespace
}  // namespace vorn::http
