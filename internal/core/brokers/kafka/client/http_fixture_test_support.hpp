// Test support: an HTTP service on a loopback port that records every request (method, raw path,
// raw query, headers, body) and answers through a handler the test gives, which may keep state
// (register, then list).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/platform/http/http.hpp"

namespace vorn::kafka::testing {

struct Seen {
  std::string method;
  std::string path;   // raw, as sent
  std::string query;  // raw, as sent
  http::Headers headers;
  std::string body;
};

class HttpFixture {
 public:
  using Handler = std::function<Status(const Seen&, http::Context&)>;

  explicit HttpFixture(Handler h) : handler_(std::move(h)) {
    for (const char* m : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
      app_.Add(m, "/*", [this](http::Context& c) {
        Seen s{c.Req().method, c.Req().path, c.Req().raw_query, c.Req().headers, c.Req().body};
        {
          std::lock_guard lk(mu_);
          seen_.push_back(s);
        }
        return handler_(s, c);
      });
    }
    http::ServerOptions o;
    o.port = "0";
    o.worker_threads = 8;
    server_ = std::make_unique<http::Server>(app_, o);
    EXPECT_TRUE(server_->Listen());
    server_->Start();
  }
  ~HttpFixture() { (void)server_->Shutdown(std::chrono::seconds(5)); }

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }
  std::vector<Seen> Requests() const {
    std::lock_guard lk(mu_);
    return seen_;
  }
  // "METHOD path?query" of every request, in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& s : Requests()) {
      out.push_back(s.method + " " + s.path + (s.query.empty() ? "" : "?" + s.query));
    }
    return out;
  }
  void Clear() {
    std::lock_guard lk(mu_);
    seen_.clear();
  }

 private:
  Handler handler_;
  http::App app_;
  std::unique_ptr<http::Server> server_;
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
};

}  // namespace vorn::kafka::testing
