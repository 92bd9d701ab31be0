// The ksqlDB service: the statements and queries behind the ksqlDB operations, run against the
// ksqlDB server of one stored Kafka broker. Each operation makes its own client.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/brokers/kafka/ksql/client.hpp"
#include "internal/core/brokers/kafka/lookup.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::kafka::ksql {

// A push query ("EMIT CHANGES") never ends by itself: its rows are collected for this long, or
// until this many have come, and then it ends as a success.
inline constexpr size_t kPushQueryRows = 100;
inline constexpr std::chrono::milliseconds kPushQueryWindow{10000};

template <class T>
using WithWarnings = std::pair<std::vector<T>, std::vector<std::string>>;

class Service {
 public:
  explicit Service(std::shared_ptr<const BrokerLookup> lookup) : lookup_(std::move(lookup)) {}

  Result<WithWarnings<models::KsqlResourceDto>> ListStreams(
      const CallContext& ctx, std::string_view broker, std::string_view search,
      const std::optional<std::string>& sort_order) const;
  Result<WithWarnings<models::KsqlResourceDto>> ListTables(
      const CallContext& ctx, std::string_view broker, std::string_view search,
      const std::optional<std::string>& sort_order) const;
  Result<WithWarnings<models::KsqlQueryDto>> ListQueries(
      const CallContext& ctx, std::string_view broker, std::string_view search,
      const std::optional<std::string>& sort_order) const;
  Result<models::KsqlResourceDescriptionDto> GetStream(const CallContext& ctx,
                                                       std::string_view broker,
                                                       std::string_view name) const;
  Result<models::KsqlResourceDescriptionDto> GetTable(const CallContext& ctx,
                                                      std::string_view broker,
                                                      std::string_view name) const;
  Status DeleteStream(const CallContext& ctx, std::string_view broker, std::string_view name) const;
  Status DeleteTable(const CallContext& ctx, std::string_view broker, std::string_view name) const;
  Result<models::KsqlQueryDescriptionDto> GetQuery(const CallContext& ctx, std::string_view broker,
                                                   std::string_view id) const;
  Status DeleteQuery(const CallContext& ctx, std::string_view broker, std::string_view id) const;
  Status PauseQuery(const CallContext& ctx, std::string_view broker, std::string_view id) const;
  Status ResumeQuery(const CallContext& ctx, std::string_view broker, std::string_view id) const;
  Result<models::KsqlQueryResultDto> ExecuteQuery(const CallContext& ctx, std::string_view broker,
                                                  std::string_view query) const;
  Result<std::vector<models::KsqlStatementResultDto>> ExecuteStatement(
      const CallContext& ctx, std::string_view broker, std::string_view block) const;

  // For tests: the push query caps.
  void SetPushLimits(size_t rows, std::chrono::milliseconds window) {
    push_rows_ = rows;
    push_window_ = window;
  }

 private:
  Result<std::shared_ptr<Client>> ClientForBroker(std::string_view broker) const;
  Result<std::string> PostKsqlOK(const CallContext& ctx, std::string_view broker,
                                 const std::string& statement) const;

  std::shared_ptr<const BrokerLookup> lookup_;
  size_t push_rows_ = kPushQueryRows;
  std::chrono::milliseconds push_window_ = kPushQueryWindow;
};

// A name or query id as a quoted identifier: backquotes around it, inner backquotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace vorn::kafka::ksql
