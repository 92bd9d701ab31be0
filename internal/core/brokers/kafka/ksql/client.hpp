// The ksqlDB REST client of one Kafka broker's ksqlDB block: statements to "/ksql", queries to
// "/query", and "/info" for the reachability check. Answers are handed back undecoded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/brokers/kafka/client/ecosystem_http.hpp"
#include "internal/core/brokers/kafka/model.hpp"

namespace vorn::kafka::ksql {

// At most this much of a query answer is read.
inline constexpr size_t kMaxQueryBody = 32u << 20;

// The error of an error status: "ksqldb: status %d" for an empty body, else "ksqldb: %s" with
// the body's "message", else with the trimmed body.
Error KsqlHTTPError(int status, std::string_view body);

struct Answer {
  std::string body;
  int status = 0;
  bool truncated = false;  // a query answer cut at its size limit
  bool cut_short = false;  // a push query ended at its row or time cap
};

// How long, and for how many rows, a push query's rows are collected.
struct StreamLimits {
  size_t max_lines = 0;
  std::chrono::milliseconds read_for{0};
};

class Client {
 public:
  // "ksqldb url is not configured" without a block or with a blank address.
  static Result<std::shared_ptr<Client>> New(const std::optional<KsqlDbProperties>& props);

  Result<Answer> PostKsql(const CallContext& ctx, std::string_view statement) const;
  // At most kMaxQueryBody bytes of the answer; a push query's stream ends at `limits`.
  Result<Answer> PostQuery(const CallContext& ctx, std::string_view query,
                           StreamLimits limits = {}) const;
  Result<Answer> GetInfo(const CallContext& ctx) const;

  ecosystem::HttpClient& Http() const { return *http_; }

 private:
  ecosystem::HttpRequest Request(std::string_view method, std::string_view path,
                                 std::optional<std::string_view> ksql) const;

  std::string base_url_;
  std::shared_ptr<ecosystem::HttpClient> http_;
  KsqlDbProperties props_;
};

// Reachability of a block: nothing to do without a block or an address (as stored); GET "/info",
// "ksqldb verification: %w" or "ksqldb verification: unexpected status %d".
Status Verify(const CallContext& ctx, const std::optional<KsqlDbProperties>& props);

}  // namespace vorn::kafka::ksql
