// Test support: a ksqlDB server on a loopback port that keeps the streams the client creates
// (create, then list), answers the statements the service sends, streams query rows, and records
// every request.
#pragma once

#include <map>

#include "internal/core/brokers/kafka/client/http_fixture_test_support.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_text.hpp"

namespace vorn::kafka::testing {

class FakeKsql {
 public:
  FakeKsql() : fx_([this](const Seen& s, http::Context& c) { return Serve(s, c); }) {}
  std::string URL() const { return fx_.URL(); }
  HttpFixture& Fixture() { return fx_; }

  // The texts of the "ksql" members sent to "/ksql", in order.
  std::vector<std::string> Statements() {
    std::vector<std::string> out;
    for (const auto& s : fx_.Requests()) {
      if (s.path != "/ksql") continue;
      auto v = json::Parse(s.body);
      out.push_back(v && v->Find("ksql") ? v->Find("ksql")->text() : "?");
    }
    return out;
  }
  void AddStream(const std::string& name) {
    std::lock_guard lk(mu_);
    streams_.push_back(name);
  }
  // The answer of "/query": its status and body.
  void SetQueryAnswer(int status, std::string body) {
    std::lock_guard lk(mu_);
    query_status_ = status;
    query_body_ = std::move(body);
  }
  // The answer of "/query" for one query text, in place of the answer above.
  void SetQueryAnswerFor(const std::string& ksql, int status, std::string body) {
    std::lock_guard lk(mu_);
    query_answers_[ksql] = {status, std::move(body)};
  }

 private:
  Status Serve(const Seen& s, http::Context& c) {
    std::lock_guard lk(mu_);
    if (s.path == "/info") return c.JSON(200, R"({"KsqlServerInfo":{"version":"x"}})");
    auto v = json::Parse(s.body);
    std::string ksql = v && v->Find("ksql") ? v->Find("ksql")->text() : "";
    if (s.path == "/query") {
      auto it = query_answers_.find(ksql);
      if (it != query_answers_.end())
        return c.Blob(it->second.first, "application/vnd.ksql.v1+json", it->second.second);
      return c.Blob(query_status_, "application/vnd.ksql.v1+json", query_body_);
    }
    std::string upper = text::AsciiUpper(ksql);
    if (upper.rfind("CREATE STREAM ", 0) == 0) {
      std::string name = ksql.substr(14, ksql.find_first_of(" (", 14) - 14);
      streams_.push_back(name);
      return c.JSON(200, R"([{"@type":"currentStatus","statementText":)" + json::Quoted(ksql) +
                             R"(,"warnings":[]}])");
    }
    if (upper == "SHOW STREAMS EXTENDED;") {
      std::string list;
      for (const auto& n : streams_) {
        list += (list.empty() ? "" : ",") + std::string(R"({"name":)") + json::Quoted(n) +
                R"(,"topic":"t","readQueries":[],"writeQueries":[]})";
      }
      return c.JSON(200,
                    R"([{"@type":"source_descriptions","sourceDescriptions":[)" + list + "]}]");
    }
    if (upper == "SHOW QUERIES;") {
      return c.JSON(200, R"([{"queries":[{"id":"CSAS_B_1","queryType":"PERSISTENT"},)"
                         R"({"id":"CSAS_A_2","queryType":"PERSISTENT"}]}])");
    }
    if (upper.rfind("EXPLAIN ", 0) == 0 || upper.rfind("DESCRIBE ", 0) == 0) {
      return c.JSON(400,
                    R"({"@type":"statement_error","error_code":40001,"message":"Could not find )" +
                        std::string(upper.rfind("EXPLAIN", 0) == 0 ? "query" : "source") + "\"}");
    }
    if (upper.rfind("BAD", 0) == 0)
      return c.JSON(400, R"({"message":"line 1:1: mismatched input"})");
    return c.JSON(200, R"([{"@type":"currentStatus","statementText":)" + json::Quoted(ksql) + "}]");
  }

  HttpFixture fx_;
  std::mutex mu_;
  std::vector<std::string> streams_;
  int query_status_ = 200;
  std::string query_body_ = "[]";
  std::map<std::string, std::pair<int, std::string>> query_answers_;
};

}  // namespace vorn::kafka::testing
