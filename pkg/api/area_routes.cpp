#include "pkg/api/area_routes.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "pkg/api/operations.gen.hpp"

namespace vorn::api {
namespace {

const OperationInfo* FindOperation(std::string_view name) {
  static const auto* by_name = [] {
    auto* m = new std::unordered_map<std::string_view, const OperationInfo*>();
    for (const OperationInfo& op : kOperations) m->emplace(op.name, &op);
    return m;
  }();
  auto it = by_name->find(name);
  return it == by_name->end() ? nullptr : it->second;
}

}  // namespace

std::string PathShape(std::string_view pattern) {
  std::string out;
  for (std::string_view seg : http::SplitPath(pattern)) {
    out += '/';
    if (!seg.empty() && seg.front() == ':') {
      out += "{}";
    } else {
      out.append(seg);
    }
  }
  return out;
}

void ServedOperations::Replace(std::string_view area, std::string_view operation,
                               std::string_view method, std::string_view pattern) {
  built_.emplace(area);
  const OperationInfo* op = FindOperation(operation);
  std::string route = fmt::format("{} {}", method, pattern);
  if (op == nullptr) {
    faults_.push_back(fmt::format("{}: route {} replaces {}, which is no operation of the table",
                                  area, route, operation));
    return;
  }
  if (op->served != Served::kArea || op->area != area) {
    faults_.push_back(fmt::format(
        "{}: route {} replaces {}, which the description does not give to this area's own routes",
        area, route, operation));
    return;
  }
  if (op->method != method || PathShape(op->route) != PathShape(pattern)) {
    faults_.push_back(fmt::format("{}: route {} does not match {} {} of {}", area, route,
                                  op->method, op->route, operation));
    return;
  }
  auto [it, fresh] = replaced_.emplace(operation, area);
  if (!fresh) faults_.push_back(fmt::format("{}: {} is registered twice", area, operation));
}

void ServedOperations::Extra(std::string_view area, std::string_view method,
                             std::string_view pattern) {
  built_.emplace(area);
  std::string shape = PathShape(pattern);
  for (const OperationInfo& op : kOperations) {
    if (op.method == method && PathShape(op.route) == shape) {
      faults_.push_back(fmt::format("{}: route {} {} takes the place of {} without naming it", area,
                                    method, pattern, op.name));
      return;
    }
  }
}

Status ServedOperations::Check(const Supplies& supplies) const {
  std::set<std::string, std::less<>> built = built_;
  for (const OperationInfo& op : kOperations) {
    if (op.served == Served::kStrict && supplies && supplies(op.name)) built.emplace(op.area);
  }
  std::vector<std::string> faults = faults_;
  for (const OperationInfo& op : kOperations) {
    if (op.area.empty() || !built.contains(op.area)) continue;
    if (op.served == Served::kArea && !replaced_.contains(op.name)) {
      faults.push_back(fmt::format("{}: {} {} ({}) has no route of the area", op.area, op.method,
                                   op.route, op.name));
    } else if (op.served == Served::kStrict && !(supplies && supplies(op.name))) {
      faults.push_back(fmt::format("{}: {} {} ({}) is not supplied to the composite", op.area,
                                   op.method, op.route, op.name));
    }
  }
  if (faults.empty()) return {};
  std::string text = "operations not served by their area: " + faults.front();
  for (size_t i = 1; i < faults.size(); ++i) text += "; " + faults[i];
  return Fail(std::move(text));
}

void AreaRoutes::Replace(std::string_view operation, std::string_view method,
                         std::string_view pattern, http::HandlerFunc handler) {
  std::string full = prefix_ + std::string(pattern);
  if (served_ != nullptr) served_->Replace(area_, operation, method, full);
  app_.Add(method, full, std::move(handler));
}

void AreaRoutes::Extra(std::string_view method, std::string_view pattern,
                       http::HandlerFunc handler) {
  std::string full = prefix_ + std::string(pattern);
  if (served_ != nullptr) served_->Extra(area_, method, full);
  app_.Add(method, full, std::move(handler));
}

}  // namespace vorn::api
