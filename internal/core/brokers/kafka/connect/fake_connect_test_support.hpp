// Test support: a Kafka Connect cluster on a loopback port that keeps connectors as the client's
// requests change them (create, then list), records every request, and can be told to fail a path.
#pragma once

#include <map>

#include "internal/core/brokers/kafka/client/http_fixture_test_support.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_text.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::kafka::testing {

class FakeConnect {
 public:
  struct Connector {
    std::string config = "{}";  // JSON object text
    std::string state = "RUNNING";
    std::string type = "sink";
    std::string tasks = "[]";  // status "tasks" array
    std::string topics = "[]";
  };

  FakeConnect() : fx_([this](const Seen& s, http::Context& c) { return Serve(s, c); }) {}
  std::string URL() const { return fx_.URL(); }
  HttpFixture& Fixture() { return fx_; }

  void Put(const std::string& name, Connector c) {
    std::lock_guard lk(mu_);
    order_.push_back(name);
    connectors_[name] = std::move(c);
  }
  void FailPath(std::string method, std::string path, int status, std::string body) {
    std::lock_guard lk(mu_);
    fails_[method + " " + path] = {status, std::move(body)};
  }
  void SetPluginConfig(std::string body) {
    std::lock_guard lk(mu_);
    plugin_config_ = std::move(body);
  }
  // Whether GET /connectors?expand=info is answered expanded (a worker of 2.3 or later) or, as
  // by an older worker, with the names.
  void SetExpand(bool on) {
    std::lock_guard lk(mu_);
    expand_ = on;
  }
  std::string StateOf(const std::string& name) {
    std::lock_guard lk(mu_);
    return connectors_.count(name) ? connectors_[name].state : "";
  }

 private:
  Status Serve(const Seen& s, http::Context& c) {
    std::lock_guard lk(mu_);
    if (auto it = fails_.find(s.method + " " + s.path); it != fails_.end()) {
      return c.Blob(it->second.first, "application/json", it->second.second);
    }
    std::vector<std::string> seg;
    for (auto part : http::SplitPath(s.path)) seg.push_back(*http::PathUnescape(part));
    if (seg.size() == 1 && seg[0] == "connector-plugins") {
      return c.JSON(200, R"([{"class":"demo.FileSink","type":"sink","version":"1"},)"
                         R"({"class":"demo.Src","type":"source"}])");
    }
    if (seg.size() == 3 && seg[0] == "connector-plugins") return c.JSON(200, plugin_config_);
    if (seg.size() == 1 && seg[0] == "connectors") {
      if (s.method == "POST") {
        auto v = json::Parse(s.body);
        std::string name = v->Find("name")->text();
        if (connectors_.count(name)) {
          return c.JSON(
              409, R"({"error_code":409,"message":"Connector )" + name + R"( already exists"})");
        }
        Connector conn;
        conn.config = json::Serialize(*v->Find("config"));
        order_.push_back(name);
        connectors_[name] = conn;
        return c.JSON(201, R"({"name":)" + json::Quoted(name) + R"(,"config":)" + conn.config +
                               R"(,"tasks":[],"type":"sink"})");
      }
      if (s.query == "expand=info" && expand_) {
        std::string out = "{";
        for (const auto& n : order_) {
          out += (out.size() > 1 ? "," : "") + json::Quoted(n) + R"(:{"info":{"name":)" +
                 json::Quoted(n) + R"(,"config":)" + connectors_[n].config + R"(,"type":")" +
                 connectors_[n].type + "\"}}";
        }
        return c.JSON(200, out + "}");
      }
      std::string out = "[";
      for (const auto& n : order_) out += (out.size() > 1 ? "," : "") + json::Quoted(n);
      return c.JSON(200, out + "]");
    }
    if (seg.size() >= 2 && seg[0] == "connectors") {
      auto it = connectors_.find(seg[1]);
      if (it == connectors_.end()) {
        return c.JSON(404,
                      R"({"error_code":404,"message":"Connector )" + seg[1] + R"( not found"})");
      }
      Connector& conn = it->second;
      std::string what = seg.size() > 2 ? seg[2] : "";
      if (what.empty() && s.method == "DELETE") {
        connectors_.erase(it);
        order_.erase(std::find(order_.begin(), order_.end(), seg[1]));
        return c.NoContent(204);
      }
      if (what == "status") {
        return c.JSON(200, R"({"name":)" + json::Quoted(seg[1]) + R"(,"connector":{"state":")" +
                               conn.state + R"("},"tasks":)" + conn.tasks + R"(,"type":")" +
                               conn.type + "\"}");
      }
      if (what == "config" && s.method == "GET") return c.JSON(200, conn.config);
      if (what == "config" && s.method == "PUT") {
        conn.config = s.body;
        return c.JSON(200, R"({"name":)" + json::Quoted(seg[1]) + R"(,"config":)" + s.body +
                               R"(,"tasks":[{"connector":)" + json::Quoted(seg[1]) +
                               R"(,"task":0}],"type":"source"})");
      }
      if (what == "topics") {
        return c.JSON(200, "{" + json::Quoted(seg[1]) + R"(:{"topics":)" + conn.topics + "}}");
      }
      if (what == "pause") conn.state = "PAUSED";
      if (what == "resume" || what == "restart") conn.state = "RUNNING";
      return c.NoContent(what == "restart" || what == "tasks" ? 204 : 202);
    }
    return c.JSON(404, R"({"error_code":404,"message":"HTTP 404 Not Found"})");
  }

  HttpFixture fx_;
  std::mutex mu_;
  std::vector<std::string> order_;
  std::map<std::string, Connector> connectors_;
  std::map<std::string, std::pair<int, std::string>> fails_;
  std::string plugin_config_ = "[]";
  bool expand_ = true;
};

}  // namespace vorn::kafka::testing
