// The Kafka Connect REST client of one Kafka broker's Kafka Connect block: one operation per REST
// call; an answer with status 400 or more becomes "kafka connect: ..." with Kafka Connect's
// message. Answers are handed back as their raw bodies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/client/ecosystem_http.hpp"
#include "internal/core/brokers/kafka/model.hpp"

namespace vorn::kafka::connect {

// The error of an error status: "kafka connect: status %d" for an empty body, else
// "kafka connect: %s" with the body's "message", else with the trimmed body.
Error HTTPErr(int status, std::string_view body);

// The worker's list of connector names, read within the answer bounds.
Result<std::vector<std::string>> DecodeConnectorNames(std::string_view body);

class Client {
 public:
  // "kafka connect url is not configured" without a block or with a blank address.
  static Result<std::shared_ptr<Client>> New(const std::optional<KafkaConnectProperties>& props);

  Result<std::string> GetConnectorPlugins(const CallContext& ctx) const;
  Result<std::string> GetConnectorPluginConfig(const CallContext& ctx,
                                               std::string_view plugin) const;
  Result<std::vector<std::string>> ListConnectorNames(const CallContext& ctx) const;
  // GET "/connectors?expand=info": every connector's name, configuration and type in one answer
  // (a worker older than 2.3 answers the list of names).
  Result<std::string> GetConnectorsInfo(const CallContext& ctx) const;
  Result<std::string> GetConnectorStatus(const CallContext& ctx, std::string_view name) const;
  Result<std::string> GetConnectorConfig(const CallContext& ctx, std::string_view name) const;
  Result<std::string> GetConnectorTopics(const CallContext& ctx, std::string_view name) const;
  Result<std::string> CreateConnector(const CallContext& ctx, std::string body) const;
  Result<std::string> PutConnectorConfig(const CallContext& ctx, std::string_view name,
                                         std::string body) const;
  Status DeleteConnector(const CallContext& ctx, std::string_view name) const;
  Status PutPauseConnector(const CallContext& ctx, std::string_view name) const;
  Status PutResumeConnector(const CallContext& ctx, std::string_view name) const;
  // The connector with all its tasks, failed or not.
  Status PostRestartConnector(const CallContext& ctx, std::string_view name) const;
  Status RestartConnectorTask(const CallContext& ctx, std::string_view name, int64_t task) const;
  Status DeleteConnectorOffsets(const CallContext& ctx, std::string_view name) const;
  // GET "/connector-plugins"; a failure as "kafka connect verification: %w".
  Status Verify(const CallContext& ctx) const;

  ecosystem::HttpClient& Http() const { return *http_; }

 private:
  Result<std::string> Do(const CallContext& ctx, std::string_view method, std::string path,
                         std::string body) const;

  std::string base_url_;
  std::shared_ptr<ecosystem::HttpClient> http_;
  KafkaConnectProperties props_;
};

// Reachability of a block: nothing to do without a block or an address (as stored).
Status Verify(const CallContext& ctx, const std::optional<KafkaConnectProperties>& props);

}  // namespace vorn::kafka::connect
