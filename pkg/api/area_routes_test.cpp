// The hand-written routes that replace generated ones, and the start-up check that every operation
// of a built area is served by that area.
#include "pkg/api/area_routes.hpp"

#include <gtest/gtest.h>

#include <set>

#include "pkg/api/operations.gen.hpp"

namespace vorn::api {
namespace {

// The text is captured by value, so the handler keeps its own copy after this call returns. Giving
// registrations different texts lets a test tell which route answered.
http::HandlerFunc Answer(std::string text) {
  return [text](http::Context& c) { return c.String(200, text); };
}

// Runs one request through the app's routing in-process and returns the body alone. The status is
// not looked at, so the tests tell routes apart by their texts.
std::string Serve(http::App& app, std::string method, std::string path) {
  http::Request r;
  r.method = std::move(method);
  // Copied, because the next line moves the string into the target; with the two swapped, the path
  // would be read from a moved-from string.
  r.path = path;
  r.target = std::move(path);
  http::Context ctx(std::move(r));
  app.Serve(ctx);
  return ctx.Resp().body;
}

// Registers both broker management routes correctly.
void Management(AreaRoutes g) {
  // An empty pattern leaves just the group's prefix as the path, so the caller has to pass a group
  // whose prefix is already /core/brokers/management.
  g.POST("AddBroker", "", Answer("add"));
  g.PUT("UpdateBroker", "", Answer("update"));
}

// A composite whose slots are all filled: only the routes are left to check.
bool AllSupplied(std::string_view) { return true; }

// Puts one complete and one incomplete area into the same record, so that a single Check must stay
// silent about the first and still report the second.
TEST(AreaRoutesTest, NamedRoutesAreAddedAndAWholeAreaPasses) {
  http::App app;
  ServedOperations served;
  Management(AreaRoutes(app, "broker management", &served, "/core/brokers/management"));
  // The route's own parameter names may differ from the table's.
  AreaRoutes(app, "templates", &served, "/core/templates")
      .POST("AddTemplate", "/:broker/:queue", Answer("added"));
  EXPECT_EQ(Serve(app, "POST", "/core/brokers/management"), "add");
  EXPECT_EQ(Serve(app, "PUT", "/core/brokers/management"), "update");
  EXPECT_EQ(Serve(app, "POST", "/core/templates/b/q"), "added");
  // MarkBuilt is not called for either area: registering a route is enough to count as built.
  EXPECT_EQ(served.BuiltAreas(),
            (std::set<std::string, std::less<>>{"broker management", "templates"}));

  auto st = served.Check(AllSupplied);
  ASSERT_FALSE(st);  // templates registered one route of two
  // The faults of different areas share one error text, so a complete area is shown to pass by its
  // name not occurring there.
  EXPECT_EQ(st.error().Text().find("broker management"), std::string::npos) << st.error().Text();
  EXPECT_NE(
      st.error().Text().find("templates: PUT /core/templates/:id (UpdateTemplate) has no route of "
                             "the area"),
      std::string::npos)
      << st.error().Text();
}

// Each case makes one registration that does not fit and looks for a fragment of its fault.
// Registering reports nothing by itself; the fault surfaces at Check.
TEST(AreaRoutesTest, RegistrationsThatDoNotFitTheDescriptionStopTheCheck) {
  struct Case {
    const char* what;
    const char* operation;
    const char* method;
    const char* pattern;
    const char* fault;
  } cases[] = {
      {"mistyped path", "AddBroker", "POST", "/core/brokers/managment",
       "broker management: route POST /core/brokers/managment does not match POST "
       "/core/brokers/management of AddBroker"},
      {"another method", "AddBroker", "PATCH", "/core/brokers/management",
       "does not match POST /core/brokers/management of AddBroker"},
      {"one segment more", "AddBroker", "POST", "/core/brokers/management/:x", "does not match"},
      {"unknown operation", "AddBrokers", "POST", "/core/brokers/management",
       "replaces AddBrokers, which is no operation of the table"},
      {"another area's operation", "GetTemplate", "GET", "/core/templates/:id",
       "replaces GetTemplate, which the description does not give to this area's own routes"},
      {"a strict operation", "GetActions", "GET", "/core/actions",
       "replaces GetActions, which the description does not give"},
      {"a strict operation of the area", "GetManagementBrokers", "GET", "/core/brokers/management",
       "replaces GetManagementBrokers, which the description does not give"},
  };
  for (const Case& c : cases) {
    // The app and the record are new for each case because faults accumulate in the record; one
    // left over from an earlier case would make Check fail for the wrong reason.
    http::App app;
    ServedOperations served;
    // No prefix is given, so the patterns in the cases are whole paths.
    AreaRoutes g(app, "broker management", &served);
    g.PUT("UpdateBroker", "/core/brokers/management", Answer("update"));
    // The AddBroker cases are themselves the attempt to register that operation. Adding the good
    // route as well would leave it served, and the missing-route fault expected below would not
    // appear.
    if (std::string_view(c.operation) != "AddBroker") {
      g.POST("AddBroker", "/core/brokers/management", Answer("add"));
    }
    g.Replace(c.operation, c.method, c.pattern, Answer("x"));
    auto st = served.Check(AllSupplied);
    // A failure here leaves the whole test, since the next statement reads an error that a passing
    // Check would not have.
    ASSERT_FALSE(st) << c.what;
    EXPECT_NE(st.error().Text().find(c.fault), std::string::npos)
        << c.what << ": " << st.error().Text();
    if (std::string_view(c.operation) == "AddBroker") {
      // The generated route of the operation would still answer: reported as well.
      EXPECT_NE(st.error().Text().find("(AddBroker) has no route of the area"), std::string::npos)
          << st.error().Text();
    }
  }
}

TEST(AreaRoutesTest, TwiceAndUnnamedReplacementsAreFaults) {
  http::App app;
  ServedOperations served;
  Management(AreaRoutes(app, "broker management", &served, "/core/brokers/management"));
  AreaRoutes g(app, "broker management", &served, "/core/brokers/management");
  // This is a second group object for the same area. The repetition is noticed because both groups
  // write to the same record.
  g.POST("AddBroker", "", Answer("again"));
  g.Extra("PATCH", "", Answer("extra"));  // no operation has PATCH there: fine
  // GET on this path has the method and shape of an operation in the table, so it has to be
  // reported instead of quietly taking over that route.
  g.Extra("GET", "", Answer("x"));        // the route of GetManagementBrokers
  auto st = served.Check(AllSupplied);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("broker management: AddBroker is registered twice"),
            std::string::npos)
      << st.error().Text();
  EXPECT_NE(st.error().Text().find("route GET /core/brokers/management takes the place of "
                                   "GetManagementBrokers without naming it"),
            std::string::npos)
      << st.error().Text();
  // The two faults above make Check fail in either case, so the acceptable PATCH route is proven
  // by its absence from the text.
  EXPECT_EQ(st.error().Text().find("PATCH /core/brokers/management"), std::string::npos);
}

TEST(AreaRoutesTest, StrictOperationsOfABuiltAreaNeedTheirSlot) {
  http::App app;
  ServedOperations served;
  AreaRoutes g(app, "broker management", &served, "/core/brokers/management");
  g.POST("AddBroker", "", Answer("add"));
  g.PUT("UpdateBroker", "", Answer("update"));

  // Both of the area's own routes are in place, so for this area only the operations expected from
  // the composite are left to report.
  auto empty_slot = served.Check([](std::string_view) { return false; });
  ASSERT_FALSE(empty_slot);
  EXPECT_NE(empty_slot.error().Text().find(
                "broker management: GET /core/brokers/management (GetManagementBrokers) is not "
                "supplied to the composite"),
            std::string::npos)
      << empty_slot.error().Text();
  EXPECT_NE(empty_slot.error().Text().find("(CopyBrokerById) is not supplied"), std::string::npos);

  // AddBroker and UpdateBroker are not in the set: registered routes cover them, and Check must
  // pass without the composite supplying them.
  std::set<std::string_view> supplied = {"GetBrokers",        "GetManagementBrokers",
                                         "CopyBrokerById",    "EnableBrokerById",
                                         "DisableBrokerById", "DeleteBrokerById"};
  EXPECT_TRUE(served.Check([&](std::string_view op) { return supplied.contains(op); }));

  // An area built through the composite alone: a slot that supplies part of it.
  ServedOperations strict_only;
  // Nothing was registered or marked in this record. Supplying GetActions alone makes the audit
  // log area built, and GetAllActions then becomes due.
  auto partly = strict_only.Check([](std::string_view op) { return op == "GetActions"; });
  ASSERT_FALSE(partly);
  EXPECT_NE(partly.error().Text().find("audit log: POST /core/actions/all (GetAllActions) is not "
                                       "supplied"),
            std::string::npos)
      << partly.error().Text();
}

TEST(AreaRoutesTest, WithoutARecordTheRoutesAreOnlyAdded) {
  http::App app;
  AreaRoutes g(app, "user parameters", nullptr, "/core/parameters");
  // With a null record the operation name is compared with nothing, so a made-up one is accepted
  // and the route still answers under the prefix.
  g.GET("NoSuchOperation", "/x", Answer("x"));
  EXPECT_EQ(Serve(app, "GET", "/core/parameters/x"), "x");
}

TEST(AreaRoutesTest, PathShapeDropsParameterNames) {
  EXPECT_EQ(PathShape("/core/topics/:clusterName/:topicName"), "/core/topics/{}/{}");
  EXPECT_EQ(PathShape("/core/topics/:brokerName/:t"), PathShape("/core/topics/:a/:b"));
  EXPECT_EQ(PathShape("/core/resources/images/*"), "/core/resources/images/*");
  // A literal segment must stay distinct from a parameter: the first keeps "b", the second becomes
  // "/core/a/{}".
  EXPECT_NE(PathShape("/core/a/b"), PathShape("/core/a/:b"));
}

}  // namespace
}  // namespace vorn::api
