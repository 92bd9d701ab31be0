// The assembled backend serves every operation of each area that is built: a request to each
// operation of the route table, with sample values for its parameters, against the real binary.
// An area answers either all of its operations (built) or none (every one "unimplemented"); a route
// that an area mistyped or forgot would leave one of its operations "unimplemented".
#include <gtest/gtest.h>
#include <signal.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "internal/core/brokers/kind.hpp"
#include "internal/platform/base/text.hpp"
#include "pkg/api/operations.gen.hpp"
#include "tests/support/process.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

// The operation's route with a sample for each path value and each required query parameter.
std::string SampleTarget(const api::OperationInfo& op) {
  std::string out;
  std::string_view route = op.route;
  size_t pos = 0;
  while (pos < route.size()) {
    size_t colon = route.find_first_of(":*", pos);
    if (colon == std::string_view::npos) {
      out.append(route.substr(pos));
      break;
    }
    out.append(route.substr(pos, colon - pos));
    if (route[colon] == '*') {
      out += "x";
      break;
    }
    size_t end = route.find('/', colon);
    out += "7";
    pos = end == std::string_view::npos ? route.size() : end;
  }
  char sep = '?';
  for (const api::ParamInfo& p : op.params) {
    if (p.in != api::ParamIn::kQuery || !p.required) continue;
    out += sep;
    out.append(p.name);
    out += p.type == "integer" ? "=7" : p.type == "boolean" ? "=true" : "=s";
    sep = '&';
  }
  return out;
}

// The built areas of the parts of the API description that are no broker kind's own (Kafka's
// topics and ksqlDB have parts of their own); a new area adds its name here.
constexpr std::string_view kAreasBesideTheKinds[] = {
    "audit log",     "broker management",   "database credentials",
    "favorites",     "Kafka topics",        "ksqlDB",
    "notifications", "REST client",         "reviews",
    "scenarios",     "service information", "SQL console",
    "templates",     "user parameters",     "user profile",
};

// Those areas and every area of each broker kind's part of the description (api/paths/<kind>.yaml,
// the kind's type in lower case), the kinds read from the kinds list.
std::set<std::string> BuiltAreas() {
  std::set<std::string> out(std::begin(kAreasBesideTheKinds), std::end(kAreasBesideTheKinds));
  for (const core::brokers::KindDescriptor* kind : core::brokers::Kinds()) {
    const std::string part = text::AsciiLower(kind->type);
    size_t areas = 0;
    for (const api::OperationInfo& op : api::kOperations) {
      if (op.part != part || op.area.empty()) continue;
      out.emplace(op.area);
      ++areas;
    }
    EXPECT_GT(areas, 0u) << kind->type << ": no operation of api/paths/" << part
                         << ".yaml has an area";
  }
  return out;
}

TEST(ServedOperationsTest, EveryOperationOfABuiltAreaIsServed) {
  std::string dir = TempDir();
  uint16_t port = FreePort();
  auto p = Process::Start({VORN_BINARY}, dir, {{"SERVER.PORT", std::to_string(port)}});
  ASSERT_TRUE(WaitHealthy(port, 10s)) << p.Err();

  const std::string unimplemented = "{\"message\":\"unimplemented\"}\n";
  std::map<std::string, std::set<std::string>> answered, placeholder;  // area -> operations
  for (const api::OperationInfo& op : api::kOperations) {
    if (op.served != api::Served::kStrict && op.served != api::Served::kArea) continue;
    std::string target = SampleTarget(op);
    auto a = HttpRequest(port, std::string(op.method), target);
    ASSERT_TRUE(a) << op.name << " " << target;
    if (a->body.find("multipart/form-data") != std::string::npos) {
      a = HttpRequest(port, std::string(op.method), target, "--b--\r\n",
                      {"Content-Type: multipart/form-data; boundary=b"});
      ASSERT_TRUE(a) << op.name;
    }
    (a->body == unimplemented ? placeholder : answered)[std::string(op.area)].emplace(op.name);
  }

  for (const auto& [area, ops] : answered) {
    auto missing = placeholder.find(area);
    if (missing == placeholder.end()) continue;
    std::string names;
    for (const auto& n : missing->second) names += " " + n;
    ADD_FAILURE() << area
                  << " is built, but these of its operations answer unimplemented:" << names;
  }
  // The areas this backend has built so far: each answers all of its operations.
  for (const std::string& area : BuiltAreas()) {
    EXPECT_TRUE(answered.contains(area)) << area;
    EXPECT_FALSE(placeholder.contains(area)) << area;
  }
  auto health = HttpRequest(port, "GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  p.Signal(SIGTERM);
  auto st = p.Wait(35s);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, 0) << p.Err();
}

}  // namespace
}  // namespace vorn::testing
