// Hand-written routes that take the place of generated ones, and the start-up check that every
// operation of a built area is served by that area.
//
// Start-up registers the generated route table first; an area that answers some of its operations
// with routes of its own registers them afterwards through AreaRoutes, naming for each route the
// operation whose generated route it replaces:
//
//   api::AreaRoutes g(app, "favorites", served, "/core/favorites");
//   g.GET("GetFavorites", "", handler);              // replaces GET /core/favorites
//   g.GET("IsFavorite", "/isFavorite", handler);
//
// The registration is checked against the API description (x-vorn-served: area and x-vorn-area):
// the operation must be one that this area answers with its own route, and the method and path
// shape (parameter names aside) must be the operation's. ServedOperations::Check then proves, once
// every area has registered, that each area that is built (registered a route or filled a slot of
// the composite) serves all of its operations: the "area" ones by registered routes, the "strict"
// ones by a filled slot. So a mistyped pattern, a forgotten route or an empty slot stops start-up
// instead of leaving the generated route answering "unimplemented".
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::api {

// The record of what the areas registered, for the start-up check.
class ServedOperations {
 public:
  // Records area `area`'s route `method` `pattern` in place of operation `operation`'s generated
  // route; a registration that does not fit the description is kept as a fault for Check.
  void Replace(std::string_view area, std::string_view operation, std::string_view method,
               std::string_view pattern);
  // Records a route of `area` that has no operation in the table (one whose method and path shape
  // no operation has).
  void Extra(std::string_view area, std::string_view method, std::string_view pattern);
  // An area that serves operations through the composite only.
  void MarkBuilt(std::string_view area) { built_.emplace(area); }

  // Whether the composite supplies an operation (its slot is filled).
  using Supplies = std::function<bool(std::string_view operation)>;
  // Every fault of the registrations, then every operation of a built area that its area does not
  // serve; none when all is well. An area is built when it registered a route, was marked built,
  // or the composite supplies one of its operations.
  Status Check(const Supplies& supplies) const;

  const std::set<std::string, std::less<>>& BuiltAreas() const { return built_; }

 private:
  std::vector<std::string> faults_;
  std::map<std::string, std::string, std::less<>> replaced_;  // operation -> area
  std::set<std::string, std::less<>> built_;
};

// The method and path of a route with its parameters' names left out ("/core/a/{}/b"): what the
// router compares when a later route replaces an earlier one. A "*" tail stays "*".
std::string PathShape(std::string_view pattern);

// The hand-written routes of one area, under an optional prefix. Each registration names the
// operation whose generated route it replaces; with `served` null (handler tests without the
// table) the routes are only added.
class AreaRoutes {
 public:
  AreaRoutes(http::App& app, std::string area, ServedOperations* served, std::string prefix = "")
      : app_(app), area_(std::move(area)), served_(served), prefix_(std::move(prefix)) {}

  void Replace(std::string_view operation, std::string_view method, std::string_view pattern,
               http::HandlerFunc handler);
  void GET(std::string_view operation, std::string_view p, http::HandlerFunc h) {
    Replace(operation, "GET", p, std::move(h));
  }
  void POST(std::string_view operation, std::string_view p, http::HandlerFunc h) {
    Replace(operation, "POST", p, std::move(h));
  }
  void PUT(std::string_view operation, std::string_view p, http::HandlerFunc h) {
    Replace(operation, "PUT", p, std::move(h));
  }
  void PATCH(std::string_view operation, std::string_view p, http::HandlerFunc h) {
    Replace(operation, "PATCH", p, std::move(h));
  }
  void DELETE(std::string_view operation, std::string_view p, http::HandlerFunc h) {
    Replace(operation, "DELETE", p, std::move(h));
  }
  // A route of the area that no operation of the table has.
  void Extra(std::string_view method, std::string_view pattern, http::HandlerFunc handler);

  AreaRoutes Sub(std::string_view prefix) const {
    return AreaRoutes(app_, area_, served_, prefix_ + std::string(prefix));
  }

 private:
  http::App& app_;
  std::string area_;
  ServedOperations* served_;
  std::string prefix_;
};

}  // namespace vorn::api
