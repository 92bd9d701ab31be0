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

// Registers all four favorites routes correctly.
void Favorites(AreaRoutes g) {
  g.GET("GetFavorites", "", Answer("list"));
  g.POST("AddFavorite", "", Answer("add"));
  g.DELETE("DeleteFavorite", "", Answer("delete"));
  g.GET("IsFavorite", "/isFavorite", Answer("is"));
}

TEST(AreaRoutesTest, NamedRoutesAreAddedAndAWholeAreaPasses) {
  http::App app;
  ServedOperations served;
  Favorites(AreaRoutes(app, "favorites", &served, "/core/favorites"));
  // The route's own parameter names may differ from the table's.
  AreaRoutes(app, "templates", &served, "/core/templates")
      .GET("GetTemplateHeaders", "/:broker/:queue", Answer("headers"));
  EXPECT_EQ(Serve(app, "GET", "/core/favorites/isFavorite"), "is");
  EXPECT_EQ(Serve(app, "DELETE", "/core/favorites"), "delete");
  EXPECT_EQ(Serve(app, "GET", "/core/templates/b/q"), "headers");
  EXPECT_EQ(served.BuiltAreas(), (std::set<std::string, std::less<>>{"favorites", "templates"}));

  auto st = served.Check(nullptr);
  ASSERT_FALSE(st);  // templates registered one route of nine
  EXPECT_EQ(st.error().Text().find("favorites"), std::string::npos) << st.error().Text();
  EXPECT_NE(
      st.error().Text().find("templates: GET /core/templates/:id (GetTemplate) has no route of "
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
      {"mistyped path", "IsFavorite", "GET", "/core/favorites/isFavourite",
       "favorites: route GET /core/favorites/isFavourite does not match GET "
       "/core/favorites/isFavorite of IsFavorite"},
      {"another method", "IsFavorite", "POST", "/core/favorites/isFavorite",
       "does not match GET /core/favorites/isFavorite of IsFavorite"},
      {"one segment more", "IsFavorite", "GET", "/core/favorites/isFavorite/:x", "does not match"},
      {"unknown operation", "IsFavourite", "GET", "/core/favorites/isFavorite",
       "replaces IsFavourite, which is no operation of the table"},
      {"another area's operation", "GetTemplate", "GET", "/core/templates/:id",
       "replaces GetTemplate, which the description does not give to this area's own routes"},
      {"a strict operation", "GetActions", "GET", "/core/actions",
       "replaces GetActions, which the description does not give"},
  };
  for (const Case& c : cases) {
    http::App app;
    ServedOperations served;
    AreaRoutes g(app, "favorites", &served);
    g.GET("GetFavorites", "/core/favorites", Answer("list"));
    g.POST("AddFavorite", "/core/favorites", Answer("add"));
    g.DELETE("DeleteFavorite", "/core/favorites", Answer("delete"));
    if (std::string_view(c.operation) != "IsFavorite") {
      g.GET("IsFavorite", "/core/favorites/isFavorite", Answer("is"));
    }
    g.Replace(c.operation, c.method, c.pattern, Answer("x"));
    auto st = served.Check(nullptr);
    ASSERT_FALSE(st) << c.what;
    EXPECT_NE(st.error().Text().find(c.fault), std::string::npos)
        << c.what << ": " << st.error().Text();
    if (std::string_view(c.operation) == "IsFavorite") {
      // The generated route of the operation would still answer: reported as well.
      EXPECT_NE(st.error().Text().find("(IsFavorite) has no route of the area"), std::string::npos)
          << st.error().Text();
    }
  }
}

TEST(AreaRoutesTest, TwiceAndUnnamedReplacementsAreFaults) {
  http::App app;
  ServedOperations served;
  Favorites(AreaRoutes(app, "favorites", &served, "/core/favorites"));
  AreaRoutes g(app, "favorites", &served, "/core/favorites");
  g.GET("IsFavorite", "/isFavorite", Answer("again"));
  g.Extra("POST", "/isFavorite", Answer("extra"));  // no operation has POST there: fine
  g.Extra("GET", "", Answer("x"));                  // the route of GetFavorites
  auto st = served.Check(nullptr);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("favorites: IsFavorite is registered twice"), std::string::npos)
      << st.error().Text();
  EXPECT_NE(st.error().Text().find(
                "route GET /core/favorites takes the place of GetFavorites without naming it"),
            std::string::npos)
      << st.error().Text();
  EXPECT_EQ(st.error().Text().find("POST /core/favorites/isFavorite"), std::string::npos);
}

TEST(AreaRoutesTest, StrictOperationsOfABuiltAreaNeedTheirSlot) {
  http::App app;
  ServedOperations served;
  AreaRoutes routes(app, "broker management", &served, "/core/brokers");
  routes.GET("GetBrokers", "", Answer("stats"));
  AreaRoutes g = routes.Sub("/management");
  g.POST("AddBroker", "", Answer("add"));
  g.PUT("UpdateBroker", "", Answer("update"));
  g.PUT("EnableBrokerById", "/enable/:id", Answer("enable"));
  g.PUT("DisableBrokerById", "/disable/:id", Answer("disable"));
  g.DELETE("DeleteBrokerById", "/:id", Answer("delete"));

  auto empty_slot = served.Check([](std::string_view) { return false; });
  ASSERT_FALSE(empty_slot);
  EXPECT_NE(empty_slot.error().Text().find(
                "broker management: GET /core/brokers/management (GetManagementBrokers) is not "
                "supplied to the composite"),
            std::string::npos)
      << empty_slot.error().Text();
  EXPECT_NE(empty_slot.error().Text().find("(CopyBrokerById) is not supplied"), std::string::npos);

  std::set<std::string_view> supplied = {"GetManagementBrokers", "CopyBrokerById"};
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
  AreaRoutes g(app, "favorites", &served, "/core/favorites");
  g.GET("GetFavorites", "", Answer("list"));
  g.POST("AddFavorite", "", Answer("add"));
  const PendingOperation later[] = {{"favorites", "DeleteFavorite"}, {"favorites", "IsFavorite"}};
  EXPECT_TRUE(served.Check(nullptr, later));
  // Without the rows the two are missing routes; the compiled-in list names none of them.
  EXPECT_FALSE(served.Check(nullptr, std::span<const PendingOperation>()));
  EXPECT_FALSE(IsPendingOperation("IsFavorite"));

  struct Case {
    const char* what;
    PendingOperation row;
    const char* fault;
  } cases[] = {
      {"another area's operation", {"favorites", "GetTemplate"},
       "favorites: pending GetTemplate is no operation that this area serves"},
      {"no operation", {"favorites", "IsFavourite"}, "pending IsFavourite is no operation"},
      {"served by a route", {"favorites", "GetFavorites"},
       "favorites: pending GetFavorites is served by a route of the area"},
  };
  for (const Case& c : cases) {
    const PendingOperation rows[] = {later[0], later[1], c.row};
    auto st = served.Check(nullptr, rows);
    ASSERT_FALSE(st) << c.what;
    EXPECT_NE(st.error().Text().find(c.fault), std::string::npos)
        << c.what << ": " << st.error().Text();
  }
}

TEST(AreaRoutesTest, WithoutARecordTheRoutesAreOnlyAdded) {
  http::App app;
  AreaRoutes g(app, "favorites", nullptr, "/core/favorites");
  g.GET("NoSuchOperation", "/x", Answer("x"));
  EXPECT_EQ(Serve(app, "GET", "/core/favorites/x"), "x");
}

TEST(AreaRoutesTest, PathShapeDropsParameterNames) {
  EXPECT_EQ(PathShape("/core/topics/:clusterName/:topicName"), "/core/topics/{}/{}");
  EXPECT_EQ(PathShape("/core/topics/:brokerName/:t"), PathShape("/core/topics/:a/:b"));
  EXPECT_EQ(PathShape("/core/resources/images/*"), "/core/resources/images/*");
  EXPECT_NE(PathShape("/core/a/b"), PathShape("/core/a/:b"));
}

}  // namespace
}  // namespace vorn::api
