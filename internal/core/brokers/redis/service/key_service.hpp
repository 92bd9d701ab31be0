// The keys of a Redis server as a tree cut at every ":", single keys' values, and the key scan the
// stream listings use.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/redis/service/broker_service.hpp"
#include "pkg/models/redis.gen.hpp"

namespace vorn::redis {

// Per key path, its child segments in the order first met; a path is there only with children.
class KeyCache {
 public:
  explicit KeyCache(const std::vector<std::string>& names);
  const std::vector<std::string>* Children(const std::string& path) const;
  // Paths whose text begins with `prefix` (a plain text prefix test).
  int64_t CountWithPrefix(const std::string& prefix) const;
  const std::map<std::string, std::vector<std::string>>& paths() const { return paths_; }

 private:
  void Put(const std::string& path, const std::string& child);
  std::map<std::string, std::vector<std::string>> paths_;
};

// A read or delete of a key the server does not hold.
inline const Error kErrKeyNotFound = Error::Sentinel("key not found");

class KeyService {
 public:
  explicit KeyService(std::shared_ptr<BrokerService> brokers);

  // Every key name matching `pattern` (all for an empty one), by SCAN in steps of 100.
  static Result<std::vector<std::string>> ScanKeys(std::stop_token stop, client::Client& c,
                                                   const std::string& pattern);
  static Result<bool> KeyExists(std::stop_token stop, client::Client& c, const std::string& key);

  Result<std::vector<models::RedisKeyDto>> GetRedisKeys(std::stop_token stop,
                                                        std::string_view broker,
                                                        const std::string& search, bool deep);
  Result<std::vector<models::RedisKeyDto>> GetRedisChildKeys(std::stop_token stop,
                                                             std::string_view broker,
                                                             const std::string& parent,
                                                             const std::string& search);
  Result<models::RedisValueDto> GetKeyValue(std::stop_token stop, std::string_view broker,
                                            const std::string& key);
  // Only "STRING" and "LIST"; refused when the key's type on the server is another one.
  Status UpdateKeyValue(std::stop_token stop, std::string_view broker, const std::string& key,
                        const std::string& type, const std::string& value);
  // A string key; `expiration` an ISO 8601 duration.
  Status AddKey(std::stop_token stop, std::string_view broker, const std::string& key,
                const std::optional<std::string>& expiration,
                const std::optional<std::string>& value);
  Status DeleteKey(std::stop_token stop, std::string_view broker, const std::string& key);

 private:
  Result<bool> Matches(std::stop_token stop, client::Client& c, const KeyCache& cache,
                       const std::string& name, const std::string& path, const std::string& search,
                       bool deep);
  Result<bool> ValueMatches(std::stop_token stop, client::Client& c, const std::string& key,
                            const std::string& type, const std::string& search);

  std::shared_ptr<BrokerService> brokers_;
};

// The value of a key of the given lower-case type: a text, a list of texts, a map, or null.
Result<json::Value> ReadValue(std::stop_token stop, client::Client& c, const std::string& key,
                              const std::string& type);

}  // namespace vorn::redis
