// The Redis brokers of the area: the store of the enabled and verified ones, verification by PING,
// and the server's review and configuration read from INFO.
#pragma once

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/brokers/redis/model.hpp"
#include "internal/core/brokers/redis/service/connection_service.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/redis.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::redis {

// INFO's reply by section ("# Server" opens "Server"), each a map of field to value; line ends
// (CR LF or LF) are not part of any value.
using InfoSections = std::map<std::string, std::map<std::string, std::string>>;
InfoSections ParseInfo(std::string_view text);
models::RedisBrokerReviewDto ReviewFromInfo(std::string name, const InfoSections& info);
models::RedisBrokerConfigurationDto ConfigFromInfo(const InfoSections& info);

class BrokerService {
 public:
  BrokerService(std::shared_ptr<RedisBrokerStorage> storage,
                std::shared_ptr<ConnectionService> connections, log::Logger* logger);

  // "redis broker not found: %s".
  Result<RedisBrokerStorage::Ptr> GetStoredBrokerByName(std::string_view name) const;
  // The stored broker's client.
  Result<ClientPtr> ClientFor(std::string_view name) const;
  RedisBrokerStorage& storage() { return *storage_; }
  ConnectionService& connections() { return *connections_; }

  // PING through GetClient within 5 s.
  Status VerifyBroker(std::stop_token stop, const RedisBroker& broker, bool force);
  Result<models::RedisBrokerReviewDto> GetBrokerReview(std::stop_token stop, std::string_view name);
  Result<models::RedisBrokerConfigurationDto> GetBrokerConfig(std::stop_token stop,
                                                              std::string_view name);

 private:
  Result<InfoSections> Info(std::stop_token stop, std::string_view name);

  std::shared_ptr<RedisBrokerStorage> storage_;
  std::shared_ptr<ConnectionService> connections_;
  log::Logger* logger_;
};

}  // namespace vorn::redis
