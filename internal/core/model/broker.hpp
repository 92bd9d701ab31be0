// A stored broker connection: one row of the brokers table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/model/columns.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::model {

// The kind of a stored broker, in upper case. Distinct from the API's enumeration of that name.
using BrokerType = std::string;
inline constexpr std::string_view kBrokerKafka = "KAFKA";
inline constexpr std::string_view kBrokerRabbitMQ = "RABBITMQ";
inline constexpr std::string_view kBrokerArtemis = "ARTEMIS";
inline constexpr std::string_view kBrokerRedis = "REDIS";
inline constexpr std::string_view kBrokerNats = "NATS";
inline constexpr std::string_view kBrokerTarantool = "TARANTOOL";
inline constexpr std::string_view kBrokerEtcd = "ETCD";
inline constexpr std::array<std::string_view, 7> kBrokerTypes = {
    kBrokerKafka, kBrokerRabbitMQ,  kBrokerArtemis, kBrokerRedis,
    kBrokerNats,  kBrokerTarantool, kBrokerEtcd};

// True for one of the seven kinds, compared exactly.
inline bool IsKnownBrokerType(std::string_view type) {
  for (std::string_view t : kBrokerTypes) {
    if (t == type) return true;
  }
  return false;
}

struct Broker {
  int64_t id = 0;
  std::string name;
  BrokerType type;
  EncryptedProperties properties;  // the connection settings, flat keys, sealed when stored
  bool enabled = false;
  bool verified = false;
  std::optional<std::string> last_error;  // absent is NULL
  WarningsMap warnings;                   // absent is NULL
  Time created_at;
  Time updated_at;
};

}  // namespace vorn::core::model
