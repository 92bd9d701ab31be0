// The cluster views of the Kafka side: the overview of every stored Kafka broker (features, topic
// counts, the last probe's error), the partition and replica statistics of one cluster, the
// configuration of one node; and the nodes with their traffic rates and metrics scraped from each
// node's Prometheus endpoint, and the change of one node configuration entry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::models {
struct BrokerStatistic;
}

namespace vorn::kafka {

class TopicService;

// One sample of the Prometheus text format.
struct RawMetric {
  std::string name;
  std::map<std::string, std::string> labels;
  float value = 0;
};

// One line of the exposition format: name, optional label block, one value token. Comments,
// empty lines, lines with a timestamp or whose value does not read, and NaN and infinities (no
// JSON form) give nothing.
std::optional<RawMetric> ParsePrometheusLine(std::string_view line);
// Every sample of a text, in order; the reading ends at a line longer than 1 MiB and before the
// samples would pass the answer bounds (limits::kMaxAnswerElements of them, or
// limits::kMaxAnswerBytes of memory).
std::vector<RawMetric> ParsePrometheusText(std::string_view text);

// The bytes-in and bytes-out rates of a node: broker-wide BrokerTopicMetrics samples (one
// label), the fifteen-minute rate before the five-minute one.
struct TrafficRates {
  std::optional<float> bytes_in;
  std::optional<float> bytes_out;
};
TrafficRates BrokerTrafficRates(const std::vector<RawMetric>& samples);

// node id -> samples.
using NodeMetrics = std::map<int32_t, std::vector<RawMetric>>;
using MetricsCollector = std::function<NodeMetrics(
    const CallContext& ctx, const KafkaBroker& broker, const std::vector<client::BrokerNode>&)>;
// Scrapes "%s://%s:%d/metrics" of each node, one after another, each within 5 s.
MetricsCollector PrometheusCollector(log::Logger* logger);

class ClusterService {
 public:
  using StatisticsSource = std::function<std::vector<models::BrokerStatistic>()>;

  ClusterService(std::shared_ptr<const BrokerService> brokers, std::shared_ptr<TopicService> topics,
                 log::Logger* logger);

  void SetStatistics(StatisticsSource stats) { stats_ = std::move(stats); }
  void SetMetricsCollector(MetricsCollector c) { collector_ = std::move(c); }

  std::vector<models::KafkaRichBrokerDto> GetKafkaBrokers(const CallContext& ctx);
  Result<models::KafkaBrokerStats> GetBrokerStats(const CallContext& ctx, std::string_view broker);
  Result<std::vector<models::KafkaBrokerConfigDto>> GetBrokerConfig(const CallContext& ctx,
                                                                    std::string_view broker,
                                                                    int64_t id);

  Result<std::vector<models::KafkaNode>> GetKafkaNodes(const CallContext& ctx,
                                                       std::string_view broker);
  Result<models::KafkaNodeMetrics> GetKafkaNodeMetrics(const CallContext& ctx,
                                                       std::string_view broker, int64_t id);
  Result<std::vector<models::KafkaNodesLogdirs>> GetAllKafkaNodesLogdirs(
      const CallContext& ctx, std::string_view broker, const std::vector<int64_t>& nodes);
  Status UpdateKafkaNodeConfigByName(const CallContext& ctx, std::string_view broker, int64_t id,
                                     std::string_view name,
                                     const std::optional<models::KafkaNodeConfigItem>& item);

 private:
  client::CallLimit Limit(const CallContext& ctx) const;
  Result<bool> HasNode(const CallContext& ctx, client::KafkaClient& c, int64_t id);
  struct Loaded {
    ClientWithBroker client;
    client::ClusterMetadata md;
  };
  Result<Loaded> LoadMetadata(const CallContext& ctx, std::string_view broker,
                              std::string_view what);

  std::shared_ptr<const BrokerService> brokers_;
  std::shared_ptr<TopicService> topics_;
  log::Logger* logger_;
  StatisticsSource stats_;
  MetricsCollector collector_;
};

}  // namespace vorn::kafka
