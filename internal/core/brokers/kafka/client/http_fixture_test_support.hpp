// Test support: an HTTP service on a loopback port that records every request (method, raw path,
// raw query, headers, body) and answers through a handler the test gives, which may keep state
// (register, then list).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/core/brokers/kafka/lookup.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/log/logger.hpp"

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

// A lookup over brokers the test names.
class FakeLookup : public BrokerLookup {
 public:
  void Put(KafkaBroker b) {
    std::string name = b.name;
    brokers_[name] = std::make_shared<const KafkaBroker>(std::move(b));
  }
  // A broker named `name`, filled by `fill`.
  template <class Fill>
  void Put(std::string name, Fill fill) {
    KafkaBroker b;
    b.name = std::move(name);
    fill(b);
    Put(std::move(b));
  }
  Result<std::shared_ptr<const KafkaBroker>> GetBroker(std::string_view name) const override {
    auto it = brokers_.find(std::string(name));
    if (it == brokers_.end()) return Fail("kafka cluster not found: " + std::string(name));
    return it->second;
  }

 private:
  std::map<std::string, std::shared_ptr<const KafkaBroker>> brokers_;
};

// A logger whose lines the test reads.
class CapturedLog {
 public:
  CapturedLog()
      : sink_(std::make_shared<Sink>()),
        logger_(log::Level::kDebug, log::Logger::Format::kConsole, sink_) {}
  log::Logger& Logger() { return logger_; }
  std::string Text() {
    std::lock_guard lk(sink_->mu);
    return sink_->text;
  }

 private:
  struct Sink : log::Sink {
    void Write(std::string_view line) override {
      std::lock_guard lk(mu);
      text += line;
    }
    std::mutex mu;
    std::string text;
  };
  std::shared_ptr<Sink> sink_;
  log::Logger logger_;
};

}  // namespace vorn::kafka::testing
