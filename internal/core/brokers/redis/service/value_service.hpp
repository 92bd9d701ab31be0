// Adding values to and removing values from Redis lists, hashes, sets and deques (lists used from
// both ends). An add with an expiration writes the value and then sets the key's expiry in one
// atomic step (a failed write sets none); an expiration that is not positive is refused before
// anything is sent, so it never deletes the key's data.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/brokers/redis/service/broker_service.hpp"

namespace vorn::redis {

// The map-delete script: deletes field ARGV[1] of KEYS[1] when it holds ARGV[2], else answers 0.
extern const std::string_view kMapDeleteScript;

// The marker an index delete writes and removes in one transaction.
std::string ListDeleteMarker();

class ValueService {
 public:
  explicit ValueService(std::shared_ptr<BrokerService> brokers);

  Status AddListValue(std::stop_token stop, std::string_view broker, const std::string& key,
                      const std::string& value, const std::optional<std::string>& expiration);
  // By value: every equal element; else by index (negative from the tail); neither: nothing.
  Status DeleteListValue(std::stop_token stop, std::string_view broker, const std::string& key,
                         const std::optional<std::string>& value,
                         const std::optional<int64_t>& index);
  Status AddMapValue(std::stop_token stop, std::string_view broker, const std::string& key,
                     const std::string& field, const std::string& value,
                     const std::optional<std::string>& expiration);
  // With a value: only when the field holds it.
  Status DeleteMapValue(std::stop_token stop, std::string_view broker, const std::string& key,
                        const std::string& field, const std::optional<std::string>& value);
  Status AddSetValue(std::stop_token stop, std::string_view broker, const std::string& key,
                     const std::string& value, const std::optional<std::string>& expiration);
  Status DeleteSetValue(std::stop_token stop, std::string_view broker, const std::string& key,
                        const std::optional<std::string>& value);
  // `command` "LPUSH" (head) or "RPUSH" (tail); any other is refused.
  Status AddDequeValue(std::stop_token stop, std::string_view broker, const std::string& key,
                       const std::string& command, const std::string& value,
                       const std::optional<std::string>& expiration);
  Status DeleteDequeValue(std::stop_token stop, std::string_view broker, const std::string& key,
                          const std::optional<std::string>& value);

 private:
  // The write, followed by EXPIRE in the same atomic step when an expiration is given.
  Status Write(std::stop_token stop, std::string_view broker, const std::string& key,
               client::Args write, const std::optional<std::string>& expiration);
  Status Single(std::stop_token stop, std::string_view broker, client::Args cmd);

  std::shared_ptr<BrokerService> brokers_;
};

}  // namespace vorn::redis
