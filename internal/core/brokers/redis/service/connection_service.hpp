// The Redis clients of the stored brokers: with "redis.clientCacheEnabled" on, one client per
// broker name and address, kept until its broker's entries are cleared; with it off, a client per
// call, closed when the caller drops it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/brokers/redis/client/client.hpp"
#include "internal/core/brokers/redis/model.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::redis {

using ClientPtr = std::shared_ptr<client::Client>;

// The client settings of a broker: the address as stored, its login, database 0, no TLS.
client::Settings ClientSettings(const RedisBroker& broker);

class ConnectionService {
 public:
  // `cache_enabled` is read at every GetClient. At most `cache_limit` clients are kept.
  explicit ConnectionService(std::function<bool()> cache_enabled, size_t cache_limit = 128);

  // Never fails: connecting happens at the first command.
  ClientPtr GetClient(const RedisBroker& broker);
  // PING over a fresh client within 5 s; the client is closed afterwards.
  Status PingBroker(std::stop_token stop, const RedisBroker& broker);
  // Closes and forgets every cached client of exactly this broker name.
  void ClearCacheForBrokerName(std::string_view name);
  void ClearAll();
  size_t CachedCount() const;

 private:
  struct Entry {
    std::string broker_name;
    ClientPtr client;
  };
  std::function<bool()> cache_enabled_;
  size_t cache_limit_;
  mutable std::mutex mu_;
  std::map<std::string, Entry> cache_;  // key: name ":" URL
};

// The limit of a verification and of a ping.
inline constexpr std::chrono::milliseconds kPingLimit{5000};

}  // namespace vorn::redis
