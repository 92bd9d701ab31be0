// The common ground of the Artemis area: the store of the enabled and verified Artemis brokers,
// the per-broker HTTP client cache, the broker's Jolokia endpoint, MBean searches and lookups,
// attribute reads and operation calls, name listings, verification and the broker-level views.
// Every Artemis service finds its broker and reaches its MBeans through it.
//
// Each broker gets its own HTTP client (30 s per request, no proxy, TLS settings from its trust
// and key stores when its security protocol is "SSL"), cached by broker name under a
// reader-writer lock and rebuilt when the broker's connection settings change. The cache key holds
// the broker's passwords: it lives only in memory and is never logged.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/core/brokers/artemis/client/api_client.hpp"
#include "internal/core/brokers/artemis/model.hpp"
#include "internal/core/brokers/artemis/service/values.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/artemis.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::httpclient {
class Client;
}

namespace vorn::artemis {

using BrokerPtr = ArtemisBrokerStorage::Ptr;
using HttpClientPtr = std::shared_ptr<const httpclient::Client>;
using Stop = std::stop_token;

inline constexpr std::string_view kBrokerPattern = "org.apache.activemq.artemis:broker=*";
inline constexpr std::string_view kAddressesPattern =
    "org.apache.activemq.artemis:broker=*,component=addresses,address=*";
inline constexpr std::string_view kQueuesPattern =
    "org.apache.activemq.artemis:broker=*,component=addresses,address=*,subcomponent=queues,"
    "routing-type=*,queue=*";
inline constexpr int kManagementPort = 8161;

struct Endpoint {
  std::string host;
  int port = 0;
  bool tls = false;
};
// The host (without brackets), the port (or `default_port`) and whether the scheme asks for TLS
// ("ssl", "tls", "https"); a URL without "://" is read as "tcp://...".
Result<Endpoint> ParseBrokerEndpointWithDefaultPort(std::string_view url, int default_port);
// The management host, port 8161, and TLS when the URL's scheme or the security protocol "SSL"
// asks for it.
Result<Endpoint> ParseManagementEndpoint(const ArtemisBroker& broker);
// "http://host:8161/console/jolokia", or "https://..." when the broker asks for TLS; the local
// host when the URL cannot be read.
std::string JolokiaURL(const ArtemisBroker& broker);
// Whether the security settings ask for TLS on the management client (protocol "SSL", any case).
bool UsesManagementTLS(const ArtemisBroker& broker);
// The cache key of a broker's HTTP client: its name and every connection setting.
std::string BrokerHTTPClientConfigKey(const ArtemisBroker* broker);
// A new HTTP client for the broker (its TLS settings when it asks for them).
Result<HttpClientPtr> NewBrokerHTTPClient(const ArtemisBroker* broker);

// The key of a queue in the queue index: address, NUL, queue.
std::string QueueKey(std::string_view address, std::string_view queue);

class BrokerService {
 public:
  BrokerService(std::shared_ptr<ArtemisBrokerStorage> storage, log::Logger* logger);

  // The store.
  void UpdateBrokers(std::vector<ArtemisBroker> brokers);
  std::vector<BrokerPtr> GetStoredBrokers() const;
  Result<BrokerPtr> GetBrokerByName(std::string_view name) const;

  // The HTTP client cache.
  Result<HttpClientPtr> HttpClientForBroker(const ArtemisBroker* broker) const;
  void ClearHTTPClientCache(const std::vector<std::string>& names) const;
  void PruneHTTPClientCache(const std::vector<std::string>& keep) const;
  size_t CachedClients() const;

  struct Runtime {
    client::ApiClient api;
    std::string url;
  };
  Result<Runtime> JolokiaRuntime(const ArtemisBroker& broker) const;

  // MBeans.
  Result<std::string> GetBrokerMBean(Stop stop, const ArtemisBroker& b) const;
  Result<std::map<std::string, std::string>> ListAddressMBeans(Stop stop,
                                                               const ArtemisBroker& b) const;
  Result<std::map<std::string, std::string>> ListQueueMBeans(Stop stop,
                                                             const ArtemisBroker& b) const;
  Result<std::string> LookupAddressMBean(Stop stop, const ArtemisBroker& b,
                                         std::string_view address) const;
  Result<std::string> LookupQueueMBean(Stop stop, const ArtemisBroker& b, std::string_view address,
                                       std::string_view queue) const;

  Result<Attributes> ReadBrokerAttributes(Stop stop, const ArtemisBroker& b,
                                          const std::vector<std::string>& attrs) const;
  Result<Attributes> ReadAddressAttributes(Stop stop, const ArtemisBroker& b,
                                           std::string_view address,
                                           const std::vector<std::string>& attrs) const;
  Result<std::map<std::string, Attributes>> ReadAddressesAttributes(
      Stop stop, const ArtemisBroker& b, const std::vector<std::string>& addresses,
      const std::vector<std::string>& attrs) const;
  Result<Attributes> ReadQueueAttributes(Stop stop, const ArtemisBroker& b,
                                         std::string_view address, std::string_view queue,
                                         const std::vector<std::string>& attrs) const;
  // Queue name to address name in; keyed by queue name.
  Result<std::map<std::string, Attributes>> ReadQueuesAttributes(
      Stop stop, const ArtemisBroker& b, const std::map<std::string, std::string>& queues,
      const std::vector<std::string>& attrs) const;
  Result<std::optional<json::Value>> ReadQueueAttribute(Stop stop, const ArtemisBroker& b,
                                                        std::string_view address,
                                                        std::string_view queue,
                                                        const std::string& attr) const;

  Result<json::Value> ExecBroker(Stop stop, const ArtemisBroker& b, std::string_view op,
                                 std::vector<json::Value> args) const;
  // `name`(java.lang.String,boolean); when the broker reports that signature as overloaded
  // ("Operation <name> ... is overloaded"), once more with the boxed java.lang.Boolean.
  Result<json::Value> ExecBrokerStringBool(Stop stop, const ArtemisBroker& b, std::string_view name,
                                           std::vector<json::Value> args) const;
  Result<json::Value> ExecAddress(Stop stop, const ArtemisBroker& b, std::string_view address,
                                  std::string_view op, std::vector<json::Value> args) const;
  Result<json::Value> ExecQueue(Stop stop, const ArtemisBroker& b, std::string_view address,
                                std::string_view queue, std::string_view op,
                                std::vector<json::Value> args) const;

  Result<std::map<std::string, std::vector<std::string>>> ListConnectionSessions(
      Stop stop, const ArtemisBroker& b, const std::vector<std::string>& ids) const;

  // Names.
  Result<std::vector<std::string>> ListAddressNames(Stop stop, const ArtemisBroker& b) const;
  Result<std::vector<std::string>> ListAddressQueueNames(Stop stop, const ArtemisBroker& b,
                                                         std::string_view address) const;
  Result<std::map<std::string, std::vector<std::string>>> ListAllAddressQueueNames(
      Stop stop, const ArtemisBroker& b) const;
  Result<std::map<std::string, std::string>> ListQueueAddressesByQueueName(
      Stop stop, const ArtemisBroker& b) const;

  // The broker level.
  Status VerifyBroker(Stop stop, const ArtemisBroker& broker, bool force) const;
  std::vector<models::ArtemisBrokerResponseDto> GetBrokers() const;
  Result<models::ArtemisBrokerConfigReviewDto> GetBrokerReview(Stop stop,
                                                               std::string_view name) const;
  Result<models::ArtemisBrokerConfigurationDto> GetBrokerConfig(Stop stop,
                                                                std::string_view name) const;

  log::Logger* Logger() const { return logger_; }

 private:
  // One batch read of the MBeans named (object name to the name the answer is keyed by).
  Result<std::map<std::string, Attributes>> ReadMBeansAttributes(
      Stop stop, const ArtemisBroker& b,
      const std::vector<std::pair<std::string, std::string>>& names,
      const std::vector<std::string>& attrs) const;

  struct Cached {
    std::string key;
    HttpClientPtr client;
  };
  std::shared_ptr<ArtemisBrokerStorage> storage_;
  log::Logger* logger_;
  mutable std::shared_mutex clients_mu_;
  mutable std::unordered_map<std::string, Cached> clients_;
};

}  // namespace vorn::artemis
