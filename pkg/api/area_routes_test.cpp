// The hand-written routes that replace generated ones, and the start-up check that every operation
// of a built area is served by that area.
#include "pkg/api/area_routes.hpp"

#include <gtest/gtest.h>

#include <set>

#include "pkg/api/operations.gen.hpp"

namespace vorn::api {
namespace {

http::HandlerFunc Answer(std::string text) {
  return [text](http::Context& c) { return c.String(200, text); };
}

std::string Serve(http::App& app, std::string method, std::string path) {
  http::Request r;
  r.method = std::move(method);
  r.path = path;
  r.target = std::move(path);
  http::Context ctx(std::move(r));
  app.Serve(ctx);
  return ctx.Resp().body;
}

// Registers both user parameters routes correctly.
void Parameters(AreaRoutes g) {
  g.GET("GetUserParameters", "", Answer("list"));
  g.POST("SetUserParameters", "", Answer("set"));
}

TEST(AreaRoutesTest, NamedRoutesAreAddedAndAWholeAreaPasses) {
  http::App app;
  ServedOperations served;
  Parameters(AreaRoutes(app, "user parameters", &served, "/core/parameters"));
  // The route's own parameter names may differ from the table's.
  AreaRoutes(app, "templates", &served, "/core/templates")
      .POST("AddTemplate", "/:broker/:queue", Answer("added"));
  EXPECT_EQ(Serve(app, "GET", "/core/parameters"), "list");
  EXPECT_EQ(Serve(app, "POST", "/core/parameters"), "set");
  EXPECT_EQ(Serve(app, "POST", "/core/templates/b/q"), "added");
  EXPECT_EQ(served.BuiltAreas(),
            (std::set<std::string, std::less<>>{"templates", "user parameters"}));

  auto st = served.Check(nullptr);
  ASSERT_FALSE(st);  // templates registered one route of two
  EXPECT_EQ(st.error().Text().find("user parameters"), std::string::npos) << st.error().Text();
  EXPECT_NE(
      st.error().Text().find("templates: PUT /core/templates/:id (UpdateTemplate) has no route of "
                             "the area"),
      std::string::npos)
      << st.error().Text();
}

TEST(AreaRoutesTest, RegistrationsThatDoNotFitTheDescriptionStopTheCheck) {
  struct Case {
    const char* what;
    const char* operation;
    const char* method;
    const char* pattern;
    const char* fault;
  } cases[] = {
      {"mistyped path", "GetUserParameters", "GET", "/core/paramters",
       "user parameters: route GET /core/paramters does not match GET /core/parameters of "
       "GetUserParameters"},
      {"another method", "GetUserParameters", "PUT", "/core/parameters",
       "does not match GET /core/parameters of GetUserParameters"},
      {"one segment more", "GetUserParameters", "GET", "/core/parameters/:x", "does not match"},
      {"unknown operation", "GetUserParameter", "GET", "/core/parameters",
       "replaces GetUserParameter, which is no operation of the table"},
      {"another area's operation", "GetTemplate", "GET", "/core/templates/:id",
       "replaces GetTemplate, which the description does not give to this area's own routes"},
      {"a strict operation", "GetActions", "GET", "/core/actions",
       "replaces GetActions, which the description does not give"},
  };
  for (const Case& c : cases) {
    http::App app;
    ServedOperations served;
    AreaRoutes g(app, "user parameters", &served);
    g.POST("SetUserParameters", "/core/parameters", Answer("set"));
    if (std::string_view(c.operation) != "GetUserParameters") {
      g.GET("GetUserParameters", "/core/parameters", Answer("list"));
    }
    g.Replace(c.operation, c.method, c.pattern, Answer("x"));
    auto st = served.Check(nullptr);
    ASSERT_FALSE(st) << c.what;
    EXPECT_NE(st.error().Text().find(c.fault), std::string::npos)
        << c.what << ": " << st.error().Text();
    if (std::string_view(c.operation) == "GetUserParameters") {
      // The generated route of the operation would still answer: reported as well.
      EXPECT_NE(st.error().Text().find("(GetUserParameters) has no route of the area"),
                std::string::npos)
          << st.error().Text();
    }
  }
}

TEST(AreaRoutesTest, TwiceAndUnnamedReplacementsAreFaults) {
  http::App app;
  ServedOperations served;
  Parameters(AreaRoutes(app, "user parameters", &served, "/core/parameters"));
  AreaRoutes g(app, "user parameters", &served, "/core/parameters");
  g.GET("GetUserParameters", "", Answer("again"));
  g.Extra("PUT", "", Answer("extra"));  // no operation has PUT there: fine
  g.Extra("POST", "", Answer("x"));     // the route of SetUserParameters
  auto st = served.Check(nullptr);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("user parameters: GetUserParameters is registered twice"),
            std::string::npos)
      << st.error().Text();
  EXPECT_NE(
      st.error().Text().find(
          "route POST /core/parameters takes the place of SetUserParameters without naming it"),
      std::string::npos)
      << st.error().Text();
  EXPECT_EQ(st.error().Text().find("PUT /core/parameters"), std::string::npos);
}

TEST(AreaRoutesTest, StrictOperationsOfABuiltAreaNeedTheirSlot) {
  http::App app;
  ServedOperations served;
  AreaRoutes g(app, "broker management", &served, "/core/brokers/management");
  g.POST("AddBroker", "", Answer("add"));
  g.PUT("UpdateBroker", "", Answer("update"));

  auto empty_slot = served.Check([](std::string_view) { return false; });
  ASSERT_FALSE(empty_slot);
  EXPECT_NE(empty_slot.error().Text().find(
                "broker management: GET /core/brokers/management (GetManagementBrokers) is not "
                "supplied to the composite"),
            std::string::npos)
      << empty_slot.error().Text();
  EXPECT_NE(empty_slot.error().Text().find("(CopyBrokerById) is not supplied"), std::string::npos);

  std::set<std::string_view> supplied = {"GetBrokers",        "GetManagementBrokers",
                                         "CopyBrokerById",    "EnableBrokerById",
                                         "DisableBrokerById", "DeleteBrokerById"};
  EXPECT_TRUE(served.Check([&](std::string_view op) { return supplied.contains(op); }));

  // An area built through the composite alone: a slot that supplies part of it.
  ServedOperations strict_only;
  auto partly = strict_only.Check([](std::string_view op) { return op == "GetActions"; });
  ASSERT_FALSE(partly);
  EXPECT_NE(partly.error().Text().find("audit log: POST /core/actions/all (GetAllActions) is not "
                                       "supplied"),
            std::string::npos)
      << partly.error().Text();
}

TEST(AreaRoutesTest, PendingOperationsOfABuiltAreaWaitForALaterStep) {
  http::App app;
  ServedOperations served;
  AreaRoutes g(app, "user parameters", &served, "/core/parameters");
  g.GET("GetUserParameters", "", Answer("list"));
  const PendingOperation later[] = {{"user parameters", "SetUserParameters"}};
  EXPECT_TRUE(served.Check(nullptr, later));
  // Without the row it is a missing route; the compiled-in list does not name it.
  EXPECT_FALSE(served.Check(nullptr, std::span<const PendingOperation>()));
  EXPECT_FALSE(IsPendingOperation("SetUserParameters"));

  struct Case {
    const char* what;
    PendingOperation row;
    const char* fault;
  } cases[] = {
      {"another area's operation", {"user parameters", "GetTemplate"},
       "user parameters: pending GetTemplate is no operation that this area serves"},
      {"no operation", {"user parameters", "SetUserParameter"},
       "pending SetUserParameter is no operation"},
      {"served by a route", {"user parameters", "GetUserParameters"},
       "user parameters: pending GetUserParameters is served by a route of the area"},
  };
  for (const Case& c : cases) {
    const PendingOperation rows[] = {later[0], c.row};
    auto st = served.Check(nullptr, rows);
    ASSERT_FALSE(st) << c.what;
    EXPECT_NE(st.error().Text().find(c.fault), std::string::npos)
        << c.what << ": " << st.error().Text();
  }
}

TEST(AreaRoutesTest, WithoutARecordTheRoutesAreOnlyAdded) {
  http::App app;
  AreaRoutes g(app, "user parameters", nullptr, "/core/parameters");
  g.GET("NoSuchOperation", "/x", Answer("x"));
  EXPECT_EQ(Serve(app, "GET", "/core/parameters/x"), "x");
}

TEST(AreaRoutesTest, PathShapeDropsParameterNames) {
  EXPECT_EQ(PathShape("/core/topics/:clusterName/:topicName"), "/core/topics/{}/{}");
  EXPECT_EQ(PathShape("/core/topics/:brokerName/:t"), PathShape("/core/topics/:a/:b"));
  EXPECT_EQ(PathShape("/core/resources/images/*"), "/core/resources/images/*");
  EXPECT_NE(PathShape("/core/a/b"), PathShape("/core/a/:b"));
}

}  // namespace
}  // namespace vorn::api
