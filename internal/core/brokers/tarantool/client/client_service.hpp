// The Tarantool area's connections: one cached connection per broker name and address, opened on
// first use and reused while it is connected. Opening runs outside the cache's lock, under a
// lock of its broker's entry only: one unreachable server holds up neither the other brokers'
// requests nor the statistics, and two callers that miss the same entry never both connect.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/core/brokers/tarantool/client/connection.hpp"
#include "internal/core/brokers/tarantool/model.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::tarantool {

// The address a broker's URL names: trimmed; "host:port" as it stands; with "://" the URL's host
// and port (3301 when it has none), an IPv6 host in brackets.
Result<std::string> ParseTarantoolURL(std::string_view raw);

// The most connections the cache keeps; one more evicts another broker's.
inline constexpr size_t kMaxCachedConnections = 256;

class ClientService {
 public:
  explicit ClientService(log::Logger* logger, ConnectOptions defaults = {});

  // The cached connection of the broker, opened when there is none or it is no longer connected.
  Result<std::shared_ptr<Connection>> GetClient(std::stop_token stop,
                                                const TarantoolBroker& broker);
  // A new connection the caller owns, never cached.
  Result<std::shared_ptr<Connection>> CreateClient(std::stop_token stop,
                                                   const TarantoolBroker& broker);
  // Removes and closes the broker's cached connection, if any.
  void CleanCacheByBroker(const TarantoolBroker& broker);
  // Removes and closes every cached connection.
  void CleanAll();
  // A fresh connection that answers a ping, closed again.
  Status CheckConnect(std::stop_token stop, const TarantoolBroker& broker);

  size_t CachedCount() const;

 private:
  struct Entry {
    std::mutex connect_mu;  // held while this entry's connection opens
    std::mutex mu;          // guards conn
    std::shared_ptr<Connection> conn;
  };
  static std::string Key(const TarantoolBroker& broker) { return broker.name + ":" + broker.url; }
  static std::shared_ptr<Connection> Usable(Entry& e);

  log::Logger* logger_;
  ConnectOptions defaults_;
  mutable std::shared_mutex cache_mu_;
  std::unordered_map<std::string, std::shared_ptr<Entry>> cache_;
};

}  // namespace vorn::tarantool
