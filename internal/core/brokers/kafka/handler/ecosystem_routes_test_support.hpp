// Test support: the generated route table over the strict layer with the ecosystem handlers in the
// composite's slots, as start-up assembles it, and a request helper.
#pragma once

#include <gtest/gtest.h>

#include "internal/common/composite.gen.hpp"
#include "pkg/api/server_interface.gen.hpp"
#include "pkg/api/strict_interface.gen.hpp"

namespace vorn::kafka::testing {

struct Reply {
  int status;
  std::string body;  // without the final line feed
};

class StrictRoutes {
 public:
  void Install() {
    strict_ = api::NewStrictHandler(composite, {});
    api::RegisterHandlersWithBaseURL(app.Routes(), *strict_, "");
  }
  Reply Do(std::string method, std::string target, std::string body = {}) {
    http::Request r;
    r.method = std::move(method);
    r.target = target;
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    r.body = std::move(body);
    if (!r.body.empty()) {
      r.headers.Set("Content-Type", "application/json");
      r.headers.Set("Content-Length", std::to_string(r.body.size()));
    }
    http::Context c(std::move(r));
    app.Serve(c);
    std::string out = c.Resp().body;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {c.Resp().status, out};
  }

  common::VornStrictHandler composite;
  http::App app;

 private:
  std::unique_ptr<api::StrictHandler> strict_;
};

}  // namespace vorn::kafka::testing
