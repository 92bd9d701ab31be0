// The common ground of the RabbitMQ area: the store of the enabled and verified RabbitMQ brokers,
// the one management API client, the derivation of a broker's management address, the AMQP
// connection of a broker, verification, the broker review and configuration, and the connection
// views. Every RabbitMQ service finds its broker through it.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/rabbitmq/client/amqp.hpp"
#include "internal/core/brokers/rabbitmq/client/api_client.hpp"
#include "internal/core/brokers/rabbitmq/model.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/rabbitmq.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::rabbitmq {

using BrokerPtr = RabbitBrokerStorage::Ptr;

struct QueueInfo {
  std::string name;
};

// Made once; queue creation returns it for a queue that exists.
extern const Error kErrQueueAlreadyExists;

// The management base address of a broker: its management host when set (with "http://" in front
// when it has no scheme); else derived from its AMQP address: ":5672" becomes ":15672" and
// ":5671" ":15671"; an "amqp://" address becomes "http://host:port" and an "amqps://" one
// "https://host:port" (15672 / 15671 when it names no port), without login or path.
std::string ManagementURL(const RabbitBroker& broker);

// A page of `items` with checked arithmetic: page below 1 is 1, size below 1 is `default_size`.
// Sets the page count (total divided by size, rounded up).
template <class T>
std::vector<T> PageOf(std::vector<T> items, std::optional<int64_t> page,
                      std::optional<int64_t> size, int64_t default_size, int64_t& page_count);

class BrokerService {
 public:
  BrokerService(std::shared_ptr<RabbitBrokerStorage> storage,
                std::shared_ptr<const client::ApiClient> api, log::Logger* logger);

  void UpdateBrokers(std::vector<RabbitBroker> brokers);
  Status VerifyBroker(std::stop_token stop, const RabbitBroker& broker, bool force) const;
  std::vector<BrokerPtr> GetStoredBrokers() const;
  Result<BrokerPtr> GetBrokerByName(std::string_view name) const;
  Result<models::RabbitBrokerReviewDto> GetBrokerReview(std::stop_token stop,
                                                        std::string_view name) const;
  Result<models::RabbitBrokerConfigurationDto> GetBrokerConfig(std::stop_token stop,
                                                               std::string_view name) const;
  Result<std::vector<QueueInfo>> GetAllQueues(std::stop_token stop, std::string_view name) const;

  Result<models::RabbitConnectionsResponseDto> GetAllConnections(
      std::stop_token stop, std::string_view name, const std::optional<std::string>& search,
      std::optional<int64_t> page, std::optional<int64_t> per_page, std::optional<bool> stub) const;
  Status CloseConnection(std::stop_token stop, std::string_view name,
                         std::string_view connection) const;

  // A new AMQP connection to the broker (its URL, virtual host, user name and password); the
  // caller closes it.
  static Result<std::unique_ptr<client::Connection>> CreateConnection(const RabbitBroker& broker,
                                                                      std::stop_token stop);

  const client::ApiClient& Api() const { return *api_; }
  RabbitBrokerStorage& Storage() const { return *storage_; }
  log::Logger* Logger() const { return logger_; }

 private:
  std::shared_ptr<RabbitBrokerStorage> storage_;
  std::shared_ptr<const client::ApiClient> api_;
  log::Logger* logger_;
};

// The virtual host of a record for management calls ("/" when empty).
inline std::string VhostOf(const RabbitBroker& b) { return b.vhost.empty() ? "/" : b.vhost; }

template <class T>
std::vector<T> PageOf(std::vector<T> items, std::optional<int64_t> page,
                      std::optional<int64_t> size, int64_t default_size, int64_t& page_count) {
  int64_t p = page && *page >= 1 ? *page : 1;
  int64_t s = size && *size >= 1 ? *size : default_size;
  const int64_t n = static_cast<int64_t>(items.size());
  page_count = n / s + (n % s != 0 ? 1 : 0);
  int64_t start = 0;
  if (__builtin_mul_overflow(p - 1, s, &start) || start >= n) return {};
  int64_t stop = n - start < s ? n : start + s;
  return std::vector<T>(std::make_move_iterator(items.begin() + start),
                        std::make_move_iterator(items.begin() + stop));
}

}  // namespace vorn::rabbitmq
