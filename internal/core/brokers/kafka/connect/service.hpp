// The Kafka Connect service: the REST answers of one stored Kafka broker's Kafka Connect cluster
// turned into the API records of the Kafka Connect operations. Each operation makes its own client.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/connect/client.hpp"
#include "internal/core/brokers/kafka/lookup.hpp"
#include "internal/platform/json/json_value.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::kafka::connect {

using ConfigBody = std::map<std::string, json::Value>;
using ConfigMap = std::map<std::string, std::string>;

// The connector record Kafka Connect answers a create or update with.
struct ConnectorWire {
  std::optional<std::string> name;
  std::optional<ConfigMap> config;
  std::optional<std::vector<models::KafkaConnectorTaskId>> tasks;
  std::optional<models::KafkaConnectorType> type;
};
Result<ConnectorWire> ParseConnectorWire(std::string_view body);
Status ToJson(json::Writer& w, const ConnectorWire& v);

// Configuration values as text, the same both ways (request bodies to Kafka Connect and its
// answers): a number in plain decimal (ecosystem::FormatPlain), so that what is shown and saved
// again is the setting unchanged.
std::string ConfigValueText(const json::Value& v);
// A configuration answer as a map of texts (an empty answer gives an empty map).
Result<ConfigMap> ParseStringConfig(std::string_view body);

class Service {
 public:
  explicit Service(std::shared_ptr<const BrokerLookup> lookup) : lookup_(std::move(lookup)) {}

  Result<models::ActiveConnectorsResponseDto> ListConnectors(const CallContext& ctx,
                                                             std::string_view broker,
                                                             std::string_view search,
                                                             std::optional<int64_t> page,
                                                             std::optional<int64_t> per_page) const;
  Result<models::KafkaConnectorMiniInfo> GetConnectorMini(const CallContext& ctx,
                                                          std::string_view broker,
                                                          std::string_view name) const;
  Result<ConfigMap> GetConnectorConfigStr(const CallContext& ctx, std::string_view broker,
                                          std::string_view name) const;
  Result<std::vector<models::KafkaConnectorPluginInfo>> ListPlugins(const CallContext& ctx,
                                                                    std::string_view broker) const;
  Result<std::vector<models::KafkaConnectorPluginConfigDefinition>> GetPluginConfigDefinitions(
      const CallContext& ctx, std::string_view broker, std::string_view plugin) const;
  Result<std::string> CreateConnector(const CallContext& ctx, std::string_view broker,
                                      std::string_view name,
                                      const std::optional<ConfigBody>& body) const;
  Result<std::string> PutConnectorConfig(const CallContext& ctx, std::string_view broker,
                                         std::string_view name,
                                         const std::optional<ConfigBody>& body) const;
  Status DeleteConnector(const CallContext& ctx, std::string_view broker,
                         std::string_view name) const;
  Result<models::ActiveConnectorTasksResponseDto> GetConnectorTasks(
      const CallContext& ctx, std::string_view broker, std::string_view name,
      std::string_view search, std::optional<int64_t> page, std::optional<int64_t> per_page) const;
  Status RestartTask(const CallContext& ctx, std::string_view broker, std::string_view name,
                     int64_t task) const;
  // "PAUSE", "RESUME" or "RESTART" (exactly).
  Status SetConnectorState(const CallContext& ctx, std::string_view broker, std::string_view name,
                           const std::optional<std::string>& state) const;
  Status ResetOffsets(const CallContext& ctx, std::string_view broker, std::string_view name) const;

 private:
  Result<std::shared_ptr<Client>> ClientForBroker(std::string_view broker) const;

  std::shared_ptr<const BrokerLookup> lookup_;
};

}  // namespace vorn::kafka::connect
